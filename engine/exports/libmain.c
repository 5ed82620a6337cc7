/* libtonmorph.so.1 is the tonmorph_core archive linked whole; its exported
   names are listed in libtonmorph.map. This unit only gives the shared
   library a source of its own. */
int tonmorph_library_unit_(void);
int tonmorph_library_unit_(void) { return 0; }
