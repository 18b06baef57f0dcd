// Closes what ExampleStubBegin.h opened.
#pragma GCC diagnostic pop
#pragma pop_macro("KW_PURE")
#pragma pop_macro("KW_METHOD")
