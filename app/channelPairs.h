// Names of a device's channel pairs as the channel selectors list them:
// "Channel 1-2", "Channel 3-4", ... one per started pair (3 channels give two).
#ifndef SCULPT_APP_CHANNELPAIRS_H
#define SCULPT_APP_CHANNELPAIRS_H

#include <QComboBox>
#include <QStringList>

namespace sculpt {

inline QStringList channelPairNames(unsigned channels) {
  QStringList names;
  for (unsigned i = 0; i < channels; i += 2)
    names << QStringLiteral("Channel %1-%2").arg(i + 1).arg(i + 2);
  return names;
}

// Empties the combo and lists the pairs of `channels`.
inline void fillChannelPairs(QComboBox* combo, unsigned channels) {
  combo->clear();
  combo->addItems(channelPairNames(channels));
}

}  // namespace sculpt

#endif
