#ifndef PICREC_TESTS_TOOLS_CATALOGUEFILES_H
#define PICREC_TESTS_TOOLS_CATALOGUEFILES_H

#include <string>

#include <gtest/gtest.h>
#include <picrec.h>

#include "support/TempDir.h"

namespace picrec_tools_test {

// An empty catalogue "Cat.db" in `dir`, as the library makes it; the
// process's handler is released again.
inline std::string MakeCatalogue(const picrec_test::TempDir& dir) {
    ZNT::IDBHandler* pHandler = ZNT::CPicRecHandlerInstance::InitDBHandler();
    EXPECT_EQ(0, pHandler->Init((dir.path() + "/").c_str(), "Cat", nullptr));
    ZNT::CPicRecHandlerInstance::UninitDBHandler();
    return dir.Join("Cat.db");
}

}  // namespace picrec_tools_test

#endif  // PICREC_TESTS_TOOLS_CATALOGUEFILES_H
