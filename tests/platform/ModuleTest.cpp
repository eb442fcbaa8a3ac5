/*
 * Checks how libraries are loaded by path and by bare name, how entry points are found in them,
 * and how the running program finds its own module and file name. The tests load a small library
 * built beside the test program and call its one entry point, whose answer proves that the right
 * file was loaded. A fixture moves the current directory elsewhere to show that it plays no part
 * in looking up a bare name.
 */
#include "platform/Module.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "support/TempFolder.h"
#include <filesystem>
#include <gtest/gtest.h>

namespace VDNB2::platform
{
namespace
{
namespace fs = std::filesystem;

// Built beside the test program.
constexpr const char* kTestModule = "nb_test_module.dll";

std::string ProgramFolder()
{
    const std::string program = ModuleFileName(nullptr);
    // FindFileName gives the index where the name starts, so the separator stays: for
    // /x/nb_unit_tests it is 3 and the result is /x/.
    return program.substr(0, FindFileName(program));
}

int Answer(const Module& module)
{
    using AnswerFunction = int (*)();
    void* entry = module.Find("NbTestModuleAnswer");
    // -1 cannot be mistaken for the library's real answer, 42.
    if (entry == nullptr)
        return -1;
    return reinterpret_cast<AnswerFunction>(entry)();
}

/// Makes a fresh folder the current directory for the test and restores the previous one afterwards.
class ModuleInOtherCurrentDirectory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_previous = fs::current_path();
        fs::current_path(m_folder.Path());
    }
    // Runs before m_folder is destroyed, so the folder is no longer the current directory when it
    // is removed; Windows refuses to remove one that is.
    void TearDown() override { fs::current_path(m_previous); }

    fs::path m_previous;
    test::TempFolder m_folder;
};
} // namespace

TEST(Module, LoadsByPathFindsEntryPointsAndFailsCleanly)
{
    const Module module = Module::Load(ProgramFolder() + kTestModule);
    ASSERT_TRUE(module.IsLoaded());
    EXPECT_EQ(Answer(module), 42);
    EXPECT_EQ(module.Find("NoSuchEntryPoint"), nullptr);
    EXPECT_EQ(module.Find(nullptr), nullptr);

    EXPECT_FALSE(Module::Load(ProgramFolder() + "nb_no_such_module.dll").IsLoaded());
    EXPECT_FALSE(Module::Load("nb_no_such_module.dll").IsLoaded());
    EXPECT_FALSE(Module::Load("").IsLoaded());
    // A module that never loaded anything can still be asked and finds nothing.
    const Module none;
    EXPECT_FALSE(none.IsLoaded());
    EXPECT_EQ(none.Find("NbTestModuleAnswer"), nullptr);
}

TEST(Module, BareNameIsFoundBesideOurOwnModule)
{
    const Module module = Module::Load(kTestModule);
    ASSERT_TRUE(module.IsLoaded());
    EXPECT_EQ(Answer(module), 42);
}

TEST_F(ModuleInOtherCurrentDirectory, BareNameIsNeverTakenFromTheCurrentDirectory)
{
    // The copy gets a name that is not found beside the program, so a bare load could only succeed
    // by way of the current directory.
    fs::copy_file(ProgramFolder() + kTestModule, m_folder.File("nb_planted_module.dll"));
    EXPECT_FALSE(Module::Load("nb_planted_module.dll").IsLoaded());
    // A path with a folder is loaded as given, relative ones included.
    const Module relative =
        Module::Load(std::string(".") + static_cast<char>(fs::path::preferred_separator) + "nb_planted_module.dll");
    ASSERT_TRUE(relative.IsLoaded());
    EXPECT_EQ(Answer(relative), 42);
}

TEST(Module, OwnModuleIsTheOneThatHoldsThisCode)
{
    // The tests link the platform statically, so its module is the test program.
    void* own = OwnModuleHandle();
    ASSERT_NE(own, nullptr);
    const std::string path = ModuleFileName(own);
    EXPECT_EQ(path, ModuleFileName(nullptr));
    EXPECT_EQ(path, CurrentProcessPath());
    const std::string name = path.substr(FindFileName(path));
    // rfind from position 0 tests only the start of the name, which leaves room for an extension
    // such as .exe.
    EXPECT_EQ(name.rfind("nb_unit_tests", 0), 0u) << path;
}

TEST(VersionBlock, MissingFileHasNone)
{
    const std::vector<uint8_t> block = ReadVersionBlock(ProgramFolder() + "nb_no_such_file.exe");
    EXPECT_TRUE(block.empty());
    // An empty block is valid input for both readers, so callers need no check of their own.
    EXPECT_TRUE(VersionTranslations(block).empty());
    EXPECT_FALSE(VersionString(block, "\\StringFileInfo\\040904b0\\ProductVersion").has_value());
}
} // namespace VDNB2::platform
