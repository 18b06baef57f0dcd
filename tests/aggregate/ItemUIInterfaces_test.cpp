// The item-UI interface declarations: identifiers byte for byte, the slot of
// each method, the sizes of the records, and one pointer for the whole
// item-UI chain.
#include <gtest/gtest.h>

#include <string>

#include "InterfaceSlots.h"
#include "IvxAggregatedItem.h"
#include "IvxBindable.h"
#include "IvxCreateNewWizard.h"
#include "IvxItemCommands.h"
#include "IvxItemUI.h"
#include "IvxPersistableItem.h"
#include "IvxReportable.h"
#include "IvxSecondaryItem.h"
#include "ScriptedMember.h"
#include "kw/zul/Guid.h"

namespace {

// The table holds the address of each identifier, so its value is read when the test body runs and
// not while the table is being built.
struct IidCase {
    const char* name;
    const IID* iid;
    const wchar_t* text;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the same
// namespace as the type. A failing case then prints its name instead of the raw bytes of three
// pointers.
void PrintTo(const IidCase& c, std::ostream* os) { *os << c.name; }

class InterfaceIdTest : public ::testing::TestWithParam<IidCase> {};

TEST_P(InterfaceIdTest, MatchesItsTextForm) {
    kw::zul::String text;
    // The comparison below is exact, so the expected texts must keep the form ToString writes:
    // braces, hyphens and upper-case hex digits.
    kw::zul::Guid(*GetParam().iid).ToString(text);
    // Building a std::wstring makes this a comparison of characters. With a plain pointer on both
    // sides EXPECT_EQ would compare two addresses.
    EXPECT_EQ(std::wstring(text.c_str()), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Interfaces, InterfaceIdTest,
    ::testing::Values(
        IidCase{"IvxItemUI", &IID_IvxItemUI, L"{068CEEA0-D809-11D2-954B-006097B77FC1}"},
        IidCase{"IvxItemUI2", &IID_IvxItemUI2, L"{EB0BB83E-B1EC-48E6-B6DA-4C7717DF711E}"},
        IidCase{"IvxItemUI3", &IID_IvxItemUI3, L"{B62F77EA-FB68-4E99-9F8C-64A07AC20C53}"},
        IidCase{"IvxItemUI4", &IID_IvxItemUI4, L"{F61A1ED0-A03D-4236-8F05-300D5AB4D91B}"},
        IidCase{"IvxItemUI5", &IID_IvxItemUI5, L"{4C163C4A-C6D2-497B-9005-7E823DFB8019}"},
        IidCase{"IvxToolbar", &IID_IvxToolbar, L"{797AC146-D70B-4CFB-A3E6-3901DBF5EA94}"},
        IidCase{"IvxPopupMenu", &IID_IvxPopupMenu, L"{B9EEAAFF-A33E-45B0-A3EA-48CC642B2204}"},
        IidCase{"IvxMenu", &IID_IvxMenu, L"{983654E4-10EA-48D9-8B40-2667C8647F33}"},
        IidCase{"IvxCommand", &IID_IvxCommand, L"{89F2A0A9-2E9A-42DC-8C72-6203687E283E}"},
        IidCase{"IvxCreateNewWizard", &IID_IvxCreateNewWizard,
                L"{9D370E12-5A3D-11D3-9E8F-006097B77FC1}"},
        IidCase{"IvxCreateNewWizard2", &IID_IvxCreateNewWizard2,
                L"{FBF64F2C-3A38-47FC-8203-265C50E2CBB4}"},
        IidCase{"IvxBindable", &IID_IvxBindable, L"{D90E2BD6-3EF6-463C-A783-5BC307B7A4F6}"},
        IidCase{"IvxBindable2", &IID_IvxBindable2, L"{30008506-992A-42A5-825F-CC98A7C9DA08}"},
        IidCase{"IvxAggregatedItem", &IID_IvxAggregatedItem,
                L"{5C0E8291-A080-4951-B196-E2B14687450A}"},
        IidCase{"IvxAggregatedItem2", &IID_IvxAggregatedItem2,
                L"{C51E001E-10FD-4C95-B5D3-27011E3B1F7D}"},
        IidCase{"IvxPersistableItem", &IID_IvxPersistableItem,
                L"{3A95B318-2FE2-44B3-AF29-9FDE042F89E6}"},
        IidCase{"IvxPersistableItem2", &IID_IvxPersistableItem2,
                L"{009B8C2B-B205-423D-B348-BE5DEBD72174}"},
        IidCase{"IvxReportable", &IID_IvxReportable, L"{392574D4-4D33-4BEC-898A-0A80BE0255F8}"},
        IidCase{"IvxTechSupport", &IID_IvxTechSupport, L"{DD4BD904-BA32-4BFA-AA5E-B497C0037E26}"},
        IidCase{"IvxSecondaryItem", &IID_IvxSecondaryItem,
                L"{046F23B6-5EEF-4B69-9CEE-76CD5E86E155}"}),
    aggtest::CaseName());

using kwtest::SlotOf;

// SlotOf yields a method's index in the virtual table. IUnknown takes slots 0 to 2, so the first
// method of an interface is at 3, and a last index of 48 means 49 slots. Asking for every method
// through IvxItemUI5 shows that each version continues the table of the one before it.
TEST(ItemUIInterfaces, TheChainHoldsFortyNineSlotsInOrder) {
    EXPECT_EQ(SlotOf(&IvxItemUI5::GetName), 3);
    EXPECT_EQ(SlotOf(&IvxItemUI5::GetID), 6);
    EXPECT_EQ(SlotOf(&IvxItemUI5::ItemUIMethod10), 10);
    EXPECT_EQ(SlotOf(&IvxItemUI5::InvokeCommand), 12);
    EXPECT_EQ(SlotOf(&IvxItemUI5::GetUIAttrib), 17);
    EXPECT_EQ(SlotOf(&IvxItemUI5::Delete), 24);
    // The pairs from here on pin the seams between versions: 25 ends the first and 26 opens the
    // second, 28 opens the third, 39 and 40 lie on either side of the fourth, and 45 and 46 on
    // either side of the fifth. A method added or dropped in one version shifts all the later
    // ones.
    EXPECT_EQ(SlotOf(&IvxItemUI5::GetObject), 25);
    EXPECT_EQ(SlotOf(&IvxItemUI5::_GetDisplayChildren), 26);
    EXPECT_EQ(SlotOf(&IvxItemUI5::GetDisplayChildrenAsObjects), 27);
    EXPECT_EQ(SlotOf(&IvxItemUI5::CreateViewCookie), 28);
    EXPECT_EQ(SlotOf(&IvxItemUI5::GetKWIM), 30);
    EXPECT_EQ(SlotOf(&IvxItemUI5::NotifyRemoveItem), 39);
    EXPECT_EQ(SlotOf(&IvxItemUI5::GetBackingStore), 40);
    EXPECT_EQ(SlotOf(&IvxItemUI5::GetProvider), 45);
    EXPECT_EQ(SlotOf(&IvxItemUI5::GetAsyncChildren), 46);
    EXPECT_EQ(SlotOf(&IvxItemUI5::IsAsyncThreadRunning), 48);
}

// Where an interface has a second version, that one is asked for the old methods too.
// IvxCreateNewWizard2 has GetNewItemList at 3 and CancelCreateNew at 6, so its own first method
// has to land on 7.
TEST(ItemUIInterfaces, SiblingSlots) {
    EXPECT_EQ(SlotOf(&IvxToolbar::GetToolbar), 3);
    EXPECT_EQ(SlotOf(&IvxPopupMenu::GetPopupMenu), 3);
    EXPECT_EQ(SlotOf(&IvxMenu::GetMenu), 3);
    EXPECT_EQ(SlotOf(&IvxCommand::InvokeCommand), 3);
    EXPECT_EQ(SlotOf(&IvxCommand::SetCommandState), 6);
    EXPECT_EQ(SlotOf(&IvxCreateNewWizard2::GetNewItemList), 3);
    EXPECT_EQ(SlotOf(&IvxCreateNewWizard2::CancelCreateNew), 6);
    EXPECT_EQ(SlotOf(&IvxCreateNewWizard2::InitCreateNew2), 7);
    EXPECT_EQ(SlotOf(&IvxCreateNewWizard2::CancelCreateNew2), 9);
    EXPECT_EQ(SlotOf(&IvxBindable2::GetKWIM), 3);
    EXPECT_EQ(SlotOf(&IvxBindable2::BindingComplete), 6);
    EXPECT_EQ(SlotOf(&IvxBindable2::ReBindingComplete), 7);
    EXPECT_EQ(SlotOf(&IvxAggregatedItem2::EnumSecondaryItems), 4);
    EXPECT_EQ(SlotOf(&IvxAggregatedItem2::SetItemOverlays), 6);
    EXPECT_EQ(SlotOf(&IvxPersistableItem2::CommitItem), 4);
    EXPECT_EQ(SlotOf(&IvxPersistableItem2::RevertItem), 6);
    EXPECT_EQ(SlotOf(&IvxReportable::GetDisplayIcon), 5);
    EXPECT_EQ(SlotOf(&IvxTechSupport::CreateSupportFile), 4);
    EXPECT_EQ(SlotOf(&IvxSecondaryItem::CheckMembership), 3);
}

// These are sizes in bytes of records that cross the interface, so padding or a wider enum would
// break callers. The merging tests also depend on the 52 bytes of vxViewData: they read byte 51 as
// the last one and choose a count whose byte size overflows.
TEST(ItemUIInterfaces, RecordSizes) {
    EXPECT_EQ(sizeof(vxCmdID), 20u);
    EXPECT_EQ(sizeof(vxViewID), 20u);
    EXPECT_EQ(sizeof(vxViewData), 52u);
    EXPECT_EQ(sizeof(vxsID), 16u);
    EXPECT_EQ(sizeof(vxIconOverlay), 24u);
    EXPECT_EQ(sizeof(BOOL), 4u);
    EXPECT_EQ(sizeof(vxBackingStoreType), 4u);
}

}  // namespace
