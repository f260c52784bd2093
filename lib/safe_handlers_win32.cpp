// The mark that the 32-bit Windows library registers no exception handlers of its
// own: the absolute symbol @feat.00 with bit 0 set, as compilers for the Microsoft
// linker emit it. Without it that linker refuses the library under /SAFESEH (a
// Visual Studio Win32 project's default). It is a local symbol, so it stays through
// the merge into one object (cmake/merge_archive.cmake) and is no global name.
asm(".def \"@feat.00\"; .scl 3; .type 0; .endef\n\t.set \"@feat.00\", 1");
