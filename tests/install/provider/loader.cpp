// Loads the C module with dlopen, as the core loads a provider, and calls its
// enumerator through the C++ form of IEnumKWIM: both forms come from one
// declaration, so a table filled in C must answer C++ virtual calls slot for
// slot. Prints "done" at the end; exits with 1 on the first mismatch.
#include <dlfcn.h>

#include <vxorv/IEnumKWIM.h>

#include <cstdio>
#include <cstdlib>

namespace {

void Require(bool ok, const char* what) {
    if (!ok) {
        std::printf("UNEXPECTED: %s\n", what);
        std::exit(1);
    }
}

// {0a7e61c4-93d2-4b58-8f1e-5c6d7e8f9a0b}: an interface the module does not have.
constexpr IID kOtherIid = {
    0x0a7e61c4, 0x93d2, 0x4b58, {0x8f, 0x1e, 0x5c, 0x6d, 0x7e, 0x8f, 0x9a, 0x0b}};

using GetListFunc = HRESULT (*)(IEnumKWIM**);
using LiveListsFunc = ULONG (*)();

// The number each moniker carries is its position in the list.
void RequirePositions(const KWIM* items, ULONG count, int32_t first) {
    for (ULONG i = 0; i < count; ++i) {
        Require(items[i].cbSize == KWIM_CBSIZE, "a moniker has the wrong format tag");
        Require(items[i].number == first + static_cast<int32_t>(i), "a moniker is out of order");
        Require(items[i].host == nullptr && items[i].extra == nullptr,
                "a moniker carries what the module does not give");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : KW_MODULE_PATH;
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::printf("UNEXPECTED: cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    auto getList = reinterpret_cast<GetListFunc>(dlsym(module, "kwGetMonikerList"));
    auto liveLists = reinterpret_cast<LiveListsFunc>(dlsym(module, "kwLiveMonikerLists"));
    Require(getList != nullptr && liveLists != nullptr, "the module lacks an entry point");
    Require(getList(nullptr) == E_POINTER, "the entry point took a null out-pointer");

    IEnumKWIM* list = nullptr;
    Require(getList(&list) == S_OK && list != nullptr, "the entry point gave no list");

    void* same = nullptr;
    Require(list->QueryInterface(IID_IEnumKWIM, &same) == S_OK && same == list,
            "the list does not answer IEnumKWIM");
    Require(list->Release() == 1, "QueryInterface added other than one reference");
    void* none = &none;
    Require(list->QueryInterface(kOtherIid, &none) == E_NOINTERFACE && none == nullptr,
            "the list answered an interface it lacks");

    KWIM items[2] = {};
    ULONG fetched = 99;
    Require(list->Next(2, items, &fetched) == S_OK && fetched == 2, "Next gave other than two");
    RequirePositions(items, 2, 0);

    IEnumKWIM* clone = nullptr;
    Require(list->Clone(&clone) == S_OK && clone != nullptr, "Clone failed");
    Require(liveLists() == 2, "the clone is not a list of its own");

    Require(list->Next(2, items, &fetched) == S_FALSE && fetched == 1, "the end came wrong");
    RequirePositions(items, 1, 2);
    Require(list->Next(1, items, &fetched) == S_FALSE && fetched == 0, "Next went past the end");

    Require(clone->Next(1, items, nullptr) == S_OK, "the clone did not go on");
    RequirePositions(items, 1, 2);

    Require(list->Reset() == S_OK && list->Skip(1) == S_OK, "Reset or Skip failed");
    Require(list->Next(1, items, &fetched) == S_OK && fetched == 1, "Next after Skip failed");
    RequirePositions(items, 1, 1);
    Require(list->Skip(5) == S_FALSE, "Skip went past the end");

    Require(clone->Release() == 0 && list->Release() == 0, "the lists' counts are off");
    Require(liveLists() == 0, "a list is still alive");
    dlclose(module);
    std::printf("done\n");
    return 0;
}
