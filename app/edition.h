#pragma once
// Artwork editions and the product version shown to the user.

// 1 selects the QUOR edition (its pictures under ":/resources/bg_QUOR/",
// black label texts, product name "QUOR Sculpt Editor"); any other value
// keeps the forms as they are built, which is the MODRIK edition.
enum tSetEdition { kEditionModrik = 0, kEditionQuor = 1 };

namespace sculpt {
constexpr double kProductVersion = 1.01;
constexpr int kProductBuild = 72;
// The maker's two-line copyright notice (split at the line feed where it is shown).
extern const char* const kCopyrightNotice;
}  // namespace sculpt
