// An assertion for failures of the foundation's exception family: the class
// thrown, the source unit and line it names, and its text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <typeinfo>

#include "kw/zul/Exception.h"

namespace kwtest {

// Runs op and expects it to throw exactly E (not a subclass) carrying file and line (file null: no
// location); when text is given, what() must equal it.
template <class E>
void ExpectThrowAt(const std::function<void()>& op, const char* file, int32_t line,
                   const char* text = nullptr) {
    try {
        op();
        ADD_FAILURE() << "nothing thrown";
    } catch (const E& e) {
        EXPECT_EQ(typeid(e), typeid(E)) << "a subclass thrown: " << e.what();
        if (file == nullptr) {
            EXPECT_EQ(e.GetFile(), nullptr);
        } else {
            EXPECT_STREQ(e.GetFile(), file);
        }
        EXPECT_EQ(e.GetLine(), line);
        if (text != nullptr) {
            EXPECT_STREQ(e.what(), text);
        }
    } catch (const std::exception& e) {
        ADD_FAILURE() << "another failure thrown: " << e.what();
    }
}

}  // namespace kwtest
