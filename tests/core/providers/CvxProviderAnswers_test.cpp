// Tests of the answer objects and their enumerator: texts and IDs, the
// enumerator's Next, Skip, Reset, Clone and Add, and the references each
// hands out and holds.
#include "core/providers/CvxProviderAnswers.h"

#include <gtest/gtest.h>

#include <vector>

#include "ComTestSupport.h"
#include "TestSupport.h"
#include "runtime/com/TaskMemory.h"

namespace {

constexpr GUID kProvider = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};

// Attach takes over the reference the new object starts with, so the returned pointer is the one
// holder. The reference counts checked further down build on this.
CkwComPtr<IvxAnswer> Answer(const wchar_t* text, GUID provider = kProvider) {
    CvxAnswer* answer = CKWComObject<CvxAnswer>::CreateInstanceOrThrow();
    EXPECT_EQ(answer->Init(provider, text), S_OK);
    CkwComPtr<IvxAnswer> held;
    held.Attach(answer);
    return held;
}

std::wstring TextOf(IvxAnswer* answer) {
    OLECHAR* text = nullptr;
    EXPECT_EQ(answer->GetText(&text), S_OK);
    std::wstring out = text != nullptr ? text : L"(null)";
    kwFreeString(&text);
    return out;
}

// An enumerator over answers with the given texts, in order.
class AnswerEnumerator : public ::testing::Test {
protected:
    void SetUp() override {
        enumerator_.Attach(CKWComObject<CvxEnumAnswers>::CreateInstanceOrThrow());
        for (const wchar_t* text : {L"one", L"two", L"three"}) {
            // The fixture keeps a reference of its own beside the enumerator's, so that tests can
            // count references and compare.
            answers_.push_back(Answer(text));
            ASSERT_EQ(enumerator_->Add(answers_.back()), S_OK);
        }
    }

    std::vector<std::wstring> Take(IEnumAnswers* e, ULONG n, HRESULT expected) {
        // One slot more than asked for keeps the array pointer from being null when n is 0, since
        // Next refuses a null array.
        std::vector<IvxAnswer*> got(n + 1, nullptr);
        ULONG fetched = 99;
        EXPECT_EQ(e->Next(n, got.data(), &fetched), expected);
        std::vector<std::wstring> texts;
        for (ULONG i = 0; i < fetched; ++i) {
            texts.push_back(TextOf(got[i]));
            // Next hands out a reference with each answer, which the caller has to give back.
            got[i]->Release();
        }
        return texts;
    }

    std::vector<CkwComPtr<IvxAnswer>> answers_;
    CkwComPtr<CvxEnumAnswers> enumerator_;
};

TEST(Answer, HoldsACopyOfItsTextAndItsProvider) {
    wchar_t text[] = L"answer";
    CkwComPtr<IvxAnswer> answer = Answer(text);
    // Changes the caller's buffer after Init; an answer that had kept the pointer would now read
    // "Xnswer".
    text[0] = L'X';
    EXPECT_EQ(TextOf(answer), L"answer");
    GUID id{};
    EXPECT_EQ(answer->GetID(&id), S_OK);
    EXPECT_EQ(id, kProvider);
    EXPECT_EQ(answer->GetText(nullptr), E_POINTER);
    EXPECT_EQ(answer->GetID(nullptr), E_POINTER);
}

TEST(Answer, ANullTextIsHandedOutAsNull) {
    CkwComPtr<IvxAnswer> answer = Answer(nullptr);
    // Starts as a pointer other than null, so the check below can tell a written null from an
    // untouched output.
    OLECHAR* text = kwtest::Poison<OLECHAR>();
    EXPECT_EQ(answer->GetText(&text), S_OK);
    EXPECT_EQ(text, nullptr);
}

TEST(Answer, AnswersItsInterfaceAndIUnknownOnly) {
    CkwComPtr<IvxAnswer> answer = Answer(L"x");
    void* out = nullptr;
    EXPECT_EQ(answer->QueryInterface(IID_IvxAnswer, &out), S_OK);
    static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(answer->QueryInterface(IID_IEnumAnswers, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

TEST_F(AnswerEnumerator, NextHandsOutWhatIsLeftAndSOkOnlyForAllAsked) {
    EXPECT_EQ(Take(enumerator_, 5, S_FALSE), (std::vector<std::wstring>{L"one", L"two", L"three"}));
    EXPECT_TRUE(Take(enumerator_, 1, S_FALSE).empty());
    // Nothing asked for counts as fully served, so Next(0) gives S_OK even at the end. The array
    // enumerator of monikers answers S_FALSE to the same call.
    EXPECT_TRUE(Take(enumerator_, 0, S_OK).empty());
    enumerator_->Reset();
    EXPECT_EQ(Take(enumerator_, 2, S_OK), (std::vector<std::wstring>{L"one", L"two"}));
}

TEST_F(AnswerEnumerator, NextNeedsBothOutArguments) {
    IvxAnswer* got[1] = {};
    ULONG fetched = 0;
    // The count is required even for a single answer, unlike in the moniker enumerators, where it
    // may be null.
    EXPECT_EQ(enumerator_->Next(1, got, nullptr), E_POINTER);
    EXPECT_EQ(enumerator_->Next(1, nullptr, &fetched), E_POINTER);
    EXPECT_EQ(Take(enumerator_, 1, S_OK), std::vector<std::wstring>{L"one"}) << "cursor unmoved";
}

TEST_F(AnswerEnumerator, SkipReportsReachingTheEndExactlyAsSuccess) {
    ASSERT_EQ(enumerator_->Skip(1), S_OK);
    EXPECT_EQ(enumerator_->Skip(2), S_OK);  // exactly to the end
    EXPECT_EQ(enumerator_->Skip(1), S_FALSE);
    EXPECT_EQ(enumerator_->Skip(0), S_OK);
    enumerator_->Reset();
    // Passing the end by two still leaves the cursor at the end, as the empty Next below shows.
    EXPECT_EQ(enumerator_->Skip(5), S_FALSE);
    EXPECT_TRUE(Take(enumerator_, 1, S_FALSE).empty());
}

// Two answers are taken before the fourth is added; all four then come out, so adding during an
// enumeration makes the caller see earlier answers again.
TEST_F(AnswerEnumerator, AddPutsTheCursorBackToTheFirstAnswer) {
    Take(enumerator_, 2, S_OK);
    CkwComPtr<IvxAnswer> four = Answer(L"four");
    EXPECT_EQ(enumerator_->Add(four), S_OK);
    EXPECT_EQ(Take(enumerator_, 9, S_FALSE),
              (std::vector<std::wstring>{L"one", L"two", L"three", L"four"}));
    EXPECT_EQ(enumerator_->Add(nullptr), E_POINTER);
}

TEST_F(AnswerEnumerator, ACloneContinuesIndependentlyAndOutlivesItsSource) {
    Take(enumerator_, 1, S_OK);
    IEnumAnswers* clone = nullptr;
    ASSERT_EQ(enumerator_->Clone(&clone), S_OK);
    // The clone takes over the cursor, so it goes on with "two"; the source, not moved by that,
    // hands out "two" as well.
    EXPECT_EQ(Take(clone, 1, S_OK), std::vector<std::wstring>{L"two"});
    EXPECT_EQ(Take(enumerator_, 1, S_OK), std::vector<std::wstring>{L"two"});
    // This Reset belongs to the smart pointer and releases the enumerator; enumerator_->Reset()
    // would move the cursor instead. With answers_ cleared too, the clone is what keeps "three"
    // alive.
    enumerator_.Reset();
    answers_.clear();
    EXPECT_EQ(Take(clone, 5, S_FALSE), std::vector<std::wstring>{L"three"});
    EXPECT_EQ(clone->Release(), 0u);
}

TEST_F(AnswerEnumerator, TheEnumeratorHoldsOneReferencePerAnswerAndDropsThemWhenItGoes) {
    // One reference is held by answers_ and one by the enumerator. Next adds a third for the
    // caller, and after the enumerator has gone the fixture's own is left.
    EXPECT_EQ(kwtest::RefCountOf(answers_[0].Get()), 2u);
    IvxAnswer* got[1] = {};
    ULONG fetched = 0;
    ASSERT_EQ(enumerator_->Next(1, got, &fetched), S_OK);
    EXPECT_EQ(kwtest::RefCountOf(answers_[0].Get()), 3u);
    got[0]->Release();
    enumerator_.Reset();
    EXPECT_EQ(kwtest::RefCountOf(answers_[0].Get()), 1u);
}

}  // namespace
