// Every function that the public header declares is exported by the DLL under its own, undecorated name.
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include <windows.h>

namespace
{
std::vector<std::string> DeclaredFunctions()
{
    std::ifstream header(NB_PUBLIC_HEADER);
    std::stringstream text;
    text << header.rdbuf();
    const std::string content = text.str();
    const std::regex declaration(R"(NBErrorCode NBAPI (NB\w+)\()");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(content.begin(), content.end(), declaration); it != std::sregex_iterator();
         ++it)
        names.push_back((*it)[1]);
    return names;
}

TEST(DllExports, EveryDeclaredFunctionIsExportedByName)
{
    const HMODULE library = GetModuleHandleA("Nimbra2.dll");
    ASSERT_NE(library, nullptr);
    const std::vector<std::string> names = DeclaredFunctions();
    EXPECT_GE(names.size(), 70U) << "the header was not read";
    for (const std::string& name : names)
        EXPECT_NE(reinterpret_cast<void*>(GetProcAddress(library, name.c_str())), nullptr) << name;
}
} // namespace
