// The settings-container functions of the public interface: codes, the order of the checks, null pointers,
// and the aliases that name one operation.
#include "ApiTestSupport.h"
#include "support/ProcessResources.h"
#include "support/TempFolder.h"
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace VDNB2::test
{
namespace
{
// An id that none of these tests gets for a container. It stands for "not registered" both as an
// input that must be refused and, in the load test, as a starting value that must be replaced.
constexpr NBSettingsId kUnregistered = 0x7FFFFF00;

// A registered source is copied with its values. An unregistered source is no error: the call
// still succeeds and gives an empty container. A null output pointer is refused.
TEST(SettingsExports, CreateCopiesARegisteredSourceAndOtherwiseStartsEmpty)
{
    const NBSettingsId source = NewSettings();
    ASSERT_EQ(NBSettings_SetValueString(source, "Colour", "blue"), NB_OK);

    NBSettingsId copy = 0;
    ASSERT_EQ(NBSettings_Create(source, &copy), NB_OK);
    // The copy has an id of its own, so the source and the copy are two containers.
    EXPECT_NE(copy, source);
    EXPECT_EQ(ValueText(copy, "Colour"), "blue");

    NBSettingsId empty = 0;
    ASSERT_EQ(NBSettings_Create(kUnregistered, &empty), NB_OK);
    // Ids grow in the order of creation, so a container made later has the greater id.
    EXPECT_GT(empty, copy);
    // ValueText gives the error code in angle brackets when the value cannot be read. Code 15 is
    // what an absent key gives, so this shows that nothing was copied.
    EXPECT_EQ(ValueText(empty, "Colour"), "<code 15>");

    EXPECT_EQ(NBSettings_Create(0, nullptr), NB_ERROR_INVALID_ARGUMENT);
}

// Counts the handles of the process before and after 200 containers are made, written and read.
// The margin of 20 lies far below the 200 that one handle per container would add, and leaves room
// for handles that come and go for other reasons.
TEST(SettingsExports, ContainersThatAreMadeAndUsedOneAfterAnotherHoldNoHandleEach)
{
    // Containers stay registered until the process ends; what a container needs while it is used must not.
    const auto makeAndUse = [](int rounds)
    {
        for (int i = 0; i < rounds; ++i)
        {
            const NBSettingsId settings = NewSettings();
            ASSERT_EQ(NBSettings_SetValueInt(settings, "Round", i), NB_OK);
            int32_t value = -1;
            ASSERT_EQ(NBSettings_GetValueInt(settings, "Round", &value), NB_OK);
            // Reading the round number back proves that the container was really used, and not
            // merely created, before the handles are counted.
            EXPECT_EQ(value, i);
        }
    };
    makeAndUse(20); // the first calls set up the library and, under Wine, some of the system's own objects
    const ProcessResources before = CountProcessResources();
    makeAndUse(200);
    const ProcessResources after = CountProcessResources();
    // A handle kept for each container would be 200 more.
    EXPECT_LE(after.handles, before.handles + 20) << "before: " << before << "; after: " << after;
}

// Load has two modes, chosen by the id it is given. A registered id keeps its number and has its
// contents replaced; an unregistered id is overwritten with the id of a new container.
TEST(SettingsExports, LoadReplacesTheContainerOfAGivenIdAndSaveWritesWhatLoadReads)
{
    TempFolder folder;
    const std::string path = folder.File("saved.txt");
    const NBSettingsId written = NewSettings();
    ASSERT_EQ(NBSettings_SetValueDouble(written, "Ratio", 0.25), NB_OK);
    ASSERT_EQ(NBSettings_Save(path.c_str(), written), NB_OK);

    NBSettingsId target = NewSettings();
    const NBSettingsId before = target;
    // This key is not in the file. It must be gone after the load, which tells replacing the
    // contents from merging the file into them.
    ASSERT_EQ(NBSettings_SetValueInt(target, "Gone", 1), NB_OK);
    ASSERT_EQ(NBSettings_Load(path.c_str(), &target), NB_OK);
    EXPECT_EQ(target, before);
    EXPECT_EQ(ValueText(target, "Gone"), "<code 15>");
    double ratio = 0.0;
    EXPECT_EQ(NBSettings_GetValueDouble(target, "Ratio", &ratio), NB_OK);
    // The comparison can be exact because 0.25 is a power of two, so the double holds it without
    // rounding and the text 0.25 reads back to the same value.
    EXPECT_EQ(ratio, 0.25);

    // Starts from an unregistered id, so that the load has to make a container and write its id
    // here.
    NBSettingsId fresh = kUnregistered;
    ASSERT_EQ(NBSettings_Load(path.c_str(), &fresh), NB_OK);
    EXPECT_NE(fresh, kUnregistered);
    EXPECT_EQ(ValueText(fresh, "Ratio"), "0.25");
}

// Where two arguments are bad at once, the code that comes back shows which check runs first. Load
// checks the path before the id pointer; Save checks the container before the path.
TEST(SettingsExports, LoadAndSaveRefuseBadArgumentsInTheirOrder)
{
    TempFolder folder;
    NBSettingsId id = NewSettings();
    const NBSettingsId before = id;
    EXPECT_EQ(NBSettings_Load(nullptr, &id), NB_ERROR_NULL_PATH);
    EXPECT_EQ(NBSettings_Load(nullptr, nullptr), NB_ERROR_NULL_PATH);
    EXPECT_EQ(NBSettings_Load(folder.File("x.txt").c_str(), nullptr), NB_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(NBSettings_Load(folder.File("missing.txt").c_str(), &id), NB_ERROR_FAILED);
    // Neither a null path nor a missing file may change the caller's id.
    EXPECT_EQ(id, before);

    EXPECT_EQ(NBSettings_Save(nullptr, kUnregistered), NB_ERROR_UNKNOWN_SETTINGS);
    EXPECT_EQ(NBSettings_Save(nullptr, id), NB_ERROR_NULL_PATH);
    // The folder in this path was not made, so the file cannot be created. That is a plain failure
    // and not an argument error.
    EXPECT_EQ(NBSettings_Save(folder.File("no folder\\x.txt").c_str(), id), NB_ERROR_FAILED);
}

// Adding a present key leaves its value alone, and adding an absent one stores 0.
TEST(SettingsExports, AddSettingKeepsAPresentValueAndAddsZeroOtherwise)
{
    const NBSettingsId id = NewSettings();
    ASSERT_EQ(NBSettings_SetValueString(id, "Kept", "abc"), NB_OK);
    EXPECT_EQ(NBSettings_AddSetting(id, "Kept"), NB_OK);
    EXPECT_EQ(ValueText(id, "Kept"), "abc");

    EXPECT_EQ(NBSettings_AddSetting(id, "Added"), NB_OK);
    int32_t number = -1;
    EXPECT_EQ(NBSettings_GetValueInt(id, "Added", &number), NB_OK);
    EXPECT_EQ(number, 0);
    // Starts as true, so that a getter which wrote false before failing would be noticed. The
    // stored text 0 reads as a number but not as a bool.
    bool flag = true;
    EXPECT_EQ(NBSettings_GetValueBool(id, "Added", &flag), NB_ERROR_SETTING_UNAVAILABLE);
    EXPECT_TRUE(flag);
    EXPECT_EQ(ValueText(id, "Added"), "0");

    EXPECT_EQ(NBSettings_AddSetting(kUnregistered, "Added"), NB_ERROR_UNKNOWN_SETTINGS);
}

TEST(SettingsExports, RemoveSettingRemovesOnceAndRefusesANullKey)
{
    const NBSettingsId id = NewSettings();
    ASSERT_EQ(NBSettings_SetValueInt(id, "Key", 5), NB_OK);
    EXPECT_EQ(NBSettings_RemoveSetting(id, "Key"), NB_OK);
    // The second removal finds no such key, so removing is not silently repeatable.
    EXPECT_EQ(NBSettings_RemoveSetting(id, "Key"), NB_ERROR_SETTING_UNAVAILABLE);
    EXPECT_EQ(NBSettings_RemoveSetting(id, nullptr), NB_ERROR_INVALID_ARGUMENT);
    // Both the id and the key are bad here. The code names the container, so the id is checked
    // before the key.
    EXPECT_EQ(NBSettings_RemoveSetting(kUnregistered, nullptr), NB_ERROR_UNKNOWN_SETTINGS);
}

// Set and SetValue, and likewise Get and GetValue, are two names for one operation. One name is
// used for the small value and the other for the big one, and both must round-trip.
TEST(SettingsExports, GenericSetAndGetUnderBothNames)
{
    const NBSettingsId id = NewSettings();
    const int16_t small = -12;
    ASSERT_EQ(NBSettings_Set(id, "Small", NB_SETTING_INT16, &small), NB_OK);
    // The largest unsigned 64-bit value. It would not survive a detour through a signed 64-bit
    // integer or a double.
    const uint64_t big = 18446744073709551615ULL;
    ASSERT_EQ(NBSettings_SetValue(id, "Big", NB_SETTING_UINT64, &big), NB_OK);

    int16_t smallOut = 0;
    EXPECT_EQ(NBSettings_Get(id, "Small", NB_SETTING_INT16, 0, &smallOut), NB_OK);
    EXPECT_EQ(smallOut, -12);
    uint64_t bigOut = 0;
    EXPECT_EQ(NBSettings_GetValue(id, "Big", NB_SETTING_UINT64, 0, &bigOut), NB_OK);
    EXPECT_EQ(bigOut, big);
    // Eight bytes are enough for the text -12 and its terminator, which take four. A value set as
    // a 16-bit integer can also be read as text.
    char text[8] = {};
    EXPECT_EQ(NBSettings_Get(id, "Small", NB_SETTING_STRING, sizeof(text), text), NB_OK);
    EXPECT_STREQ(text, "-12");
}

// An unknown type code is treated differently by the two directions: a set reports success but
// stores nothing, while a get reports the setting as unavailable.
TEST(SettingsExports, AnUnknownTypeCodeStoresNothingAndSucceedsButDoesNotGet)
{
    const NBSettingsId id = NewSettings();
    const int32_t value = 3;
    EXPECT_EQ(NBSettings_Set(id, "Odd", 16, &value), NB_OK);
    EXPECT_EQ(ValueText(id, "Odd"), "<code 15>");
    // The key now has a readable value, so the refusal that follows is due to the type code and
    // not to a missing key.
    ASSERT_EQ(NBSettings_SetValueInt(id, "Odd", 4), NB_OK);
    int32_t out = -1;
    EXPECT_EQ(NBSettings_GetValue(id, "Odd", 16, 0, &out), NB_ERROR_SETTING_UNAVAILABLE);
    EXPECT_EQ(out, -1);
}

// A null value pointer stores 0, for numbers and for strings alike. A null output pointer is
// refused with the invalid-argument code.
TEST(SettingsExports, NullValuesStoreZeroAndNullOutputsAreRefused)
{
    const NBSettingsId id = NewSettings();
    EXPECT_EQ(NBSettings_Set(id, "Null", NB_SETTING_DOUBLE, nullptr), NB_OK);
    EXPECT_EQ(ValueText(id, "Null"), "0");
    EXPECT_EQ(NBSettings_SetValueString(id, "NullText", nullptr), NB_OK);
    EXPECT_EQ(ValueText(id, "NullText"), "0");

    EXPECT_EQ(NBSettings_Get(id, "Null", NB_SETTING_INT, 0, nullptr), NB_ERROR_INVALID_ARGUMENT);
    // The stored text 0 needs two bytes and eight are offered. The size check passes, so the null
    // pointer is what gets reported.
    EXPECT_EQ(NBSettings_GetValueString(id, "Null", 8, nullptr), NB_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(NBSettings_GetValueStringSize(id, "Null", nullptr), NB_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(NBSettings_GetValueInt(id, "Null", nullptr), NB_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(NBSettings_GetValueVoidPointer(id, "Null", nullptr), NB_ERROR_INVALID_ARGUMENT);
}

// The nine digits need ten bytes with the terminator: a size of 9 is refused and a size of 10
// succeeds.
TEST(SettingsExports, StringGetsNeedRoomForTheTerminator)
{
    const NBSettingsId id = NewSettings();
    ASSERT_EQ(NBSettings_SetValueString(id, "Nine", "123456789"), NB_OK);
    char buffer[16];
    // Fills the buffer with a known letter, so that a partial copy by the refused call would show
    // in its first byte.
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(NBSettings_GetValueString(id, "Nine", 9, buffer), NB_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(buffer[0], 'x');
    // The size is too small and the pointer is null. The code names the size, so the size is
    // checked before the pointer.
    EXPECT_EQ(NBSettings_GetValueString(id, "Nine", 9, nullptr), NB_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(NBSettings_GetValueString(id, "Nine", 10, buffer), NB_OK);
    EXPECT_STREQ(buffer, "123456789");
    EXPECT_EQ(NBSettings_GetValueString(id, "Absent", 10, buffer), NB_ERROR_SETTING_UNAVAILABLE);

    uint32_t size = 0;
    EXPECT_EQ(NBSettings_GetValueStringSize(id, "Nine", &size), NB_OK);
    // The reported size includes the terminator: nine digits give 10, and an empty string gives 1.
    EXPECT_EQ(size, 10U);
    ASSERT_EQ(NBSettings_SetValueString(id, "Empty", ""), NB_OK);
    EXPECT_EQ(NBSettings_GetValueStringSize(id, "Empty", &size), NB_OK);
    EXPECT_EQ(size, 1U);
    // A value that no earlier call returned, so the last check shows that a failed size query
    // leaves the variable as it was.
    size = 77;
    EXPECT_EQ(NBSettings_GetValueStringSize(id, "Absent", &size), NB_ERROR_SETTING_UNAVAILABLE);
    EXPECT_EQ(size, 77U);
}

// Stores the limits of the integer types and reads each value back with the getter of the same
// type. A setter or getter that narrowed the value, or lost its sign, would change it.
TEST(SettingsExports, TypedSettersAndGettersRoundTrip)
{
    const NBSettingsId id = NewSettings();
    int dummy = 0;
    // Written as a subtraction because 2147483648 does not fit in an int, so negating it would not
    // give an int constant. The 64-bit minimum below is written in the same way.
    ASSERT_EQ(NBSettings_SetValueInt(id, "Int", -2147483647 - 1), NB_OK);
    ASSERT_EQ(NBSettings_SetValueInt8(id, "Int8", -128), NB_OK);
    ASSERT_EQ(NBSettings_SetValueInt16(id, "Int16", -32768), NB_OK);
    ASSERT_EQ(NBSettings_SetValueInt32(id, "Int32", 2147483647), NB_OK);
    ASSERT_EQ(NBSettings_SetValueInt64(id, "Int64", -9223372036854775807LL - 1), NB_OK);
    ASSERT_EQ(NBSettings_SetValueUInt(id, "UInt", 4294967295U), NB_OK);
    ASSERT_EQ(NBSettings_SetValueUInt8(id, "UInt8", 255), NB_OK);
    ASSERT_EQ(NBSettings_SetValueUInt16(id, "UInt16", 65535), NB_OK);
    ASSERT_EQ(NBSettings_SetValueUInt32(id, "UInt32", 123456789U), NB_OK);
    ASSERT_EQ(NBSettings_SetValueUInt64(id, "UInt64", 18446744073709551615ULL), NB_OK);
    ASSERT_EQ(NBSettings_SetValueFloat(id, "Float", 0.1f), NB_OK);
    // One third has no exact decimal or binary form, so equality after the round trip needs every
    // bit of the double to be kept.
    ASSERT_EQ(NBSettings_SetValueDouble(id, "Double", 1.0 / 3.0), NB_OK);
    ASSERT_EQ(NBSettings_SetValueBool(id, "Bool", true), NB_OK);
    ASSERT_EQ(NBSettings_SetValueVoidPointer(id, "Pointer", &dummy), NB_OK);

    int32_t i = 0;
    int8_t i8 = 0;
    int16_t i16 = 0;
    int32_t i32 = 0;
    int64_t i64 = 0;
    uint32_t u = 0;
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    float f = 0.0f;
    double d = 0.0;
    bool b = false;
    void* p = nullptr;
    EXPECT_EQ(NBSettings_GetValueInt(id, "Int", &i), NB_OK);
    EXPECT_EQ(NBSettings_GetValueInt8(id, "Int8", &i8), NB_OK);
    EXPECT_EQ(NBSettings_GetValueInt16(id, "Int16", &i16), NB_OK);
    EXPECT_EQ(NBSettings_GetValueInt32(id, "Int32", &i32), NB_OK);
    EXPECT_EQ(NBSettings_GetValueInt64(id, "Int64", &i64), NB_OK);
    EXPECT_EQ(NBSettings_GetValueUInt(id, "UInt", &u), NB_OK);
    EXPECT_EQ(NBSettings_GetValueUInt8(id, "UInt8", &u8), NB_OK);
    EXPECT_EQ(NBSettings_GetValueUInt16(id, "UInt16", &u16), NB_OK);
    EXPECT_EQ(NBSettings_GetValueUInt32(id, "UInt32", &u32), NB_OK);
    EXPECT_EQ(NBSettings_GetValueUInt64(id, "UInt64", &u64), NB_OK);
    EXPECT_EQ(NBSettings_GetValueFloat(id, "Float", &f), NB_OK);
    EXPECT_EQ(NBSettings_GetValueDouble(id, "Double", &d), NB_OK);
    EXPECT_EQ(NBSettings_GetValueBool(id, "Bool", &b), NB_OK);
    EXPECT_EQ(NBSettings_GetValueVoidPointer(id, "Pointer", &p), NB_OK);
    EXPECT_EQ(i, -2147483647 - 1);
    EXPECT_EQ(i8, -128);
    EXPECT_EQ(i16, -32768);
    EXPECT_EQ(i32, 2147483647);
    EXPECT_EQ(i64, -9223372036854775807LL - 1);
    EXPECT_EQ(u, 4294967295U);
    EXPECT_EQ(u8, 255);
    EXPECT_EQ(u16, 65535);
    EXPECT_EQ(u32, 123456789U);
    EXPECT_EQ(u64, 18446744073709551615ULL);
    EXPECT_EQ(f, 0.1f);
    EXPECT_EQ(d, 1.0 / 3.0);
    EXPECT_TRUE(b);
    // The very address that was stored must come back.
    EXPECT_EQ(p, &dummy);
    EXPECT_EQ(ValueText(id, "Bool"), "true");
}

// Every getter refuses an unregistered id with 2 before anything else, and leaves the variable alone.
TEST(SettingsExports, EveryGetterRefusesAnUnregisteredIdAndLeavesTheVariable)
{
    const char* key = "Any";
    // Eight bytes with eight-byte alignment can hold the result of any typed getter in the list,
    // so one buffer serves them all.
    alignas(8) unsigned char variable[8];
    // The last entry passes a null output pointer. It must still give the unknown-settings code,
    // which shows that the id is checked before the pointer.
    const std::vector<std::function<NBErrorCode(void*)>> getters = {
        [&](void* v) { return NBSettings_GetValueInt(kUnregistered, key, static_cast<int32_t*>(v)); },
        [&](void* v) { return NBSettings_GetValueInt8(kUnregistered, key, static_cast<int8_t*>(v)); },
        [&](void* v) { return NBSettings_GetValueInt16(kUnregistered, key, static_cast<int16_t*>(v)); },
        [&](void* v) { return NBSettings_GetValueInt32(kUnregistered, key, static_cast<int32_t*>(v)); },
        [&](void* v) { return NBSettings_GetValueInt64(kUnregistered, key, static_cast<int64_t*>(v)); },
        [&](void* v) { return NBSettings_GetValueUInt(kUnregistered, key, static_cast<uint32_t*>(v)); },
        [&](void* v) { return NBSettings_GetValueUInt8(kUnregistered, key, static_cast<uint8_t*>(v)); },
        [&](void* v) { return NBSettings_GetValueUInt16(kUnregistered, key, static_cast<uint16_t*>(v)); },
        [&](void* v) { return NBSettings_GetValueUInt32(kUnregistered, key, static_cast<uint32_t*>(v)); },
        [&](void* v) { return NBSettings_GetValueUInt64(kUnregistered, key, static_cast<uint64_t*>(v)); },
        [&](void* v) { return NBSettings_GetValueFloat(kUnregistered, key, static_cast<float*>(v)); },
        [&](void* v) { return NBSettings_GetValueDouble(kUnregistered, key, static_cast<double*>(v)); },
        [&](void* v) { return NBSettings_GetValueBool(kUnregistered, key, static_cast<bool*>(v)); },
        [&](void* v) { return NBSettings_GetValueVoidPointer(kUnregistered, key, static_cast<void**>(v)); },
        [&](void* v) { return NBSettings_GetValueString(kUnregistered, key, 8, static_cast<char*>(v)); },
        [&](void* v) { return NBSettings_GetValueStringSize(kUnregistered, key, static_cast<uint32_t*>(v)); },
        [&](void* v) { return NBSettings_Get(kUnregistered, key, NB_SETTING_INT, 0, v); },
        [&](void*) { return NBSettings_GetValueInt(kUnregistered, key, nullptr); },
    };
    for (std::size_t i = 0; i < getters.size(); ++i)
    {
        // The pattern is laid down again for each getter, so a stray write is blamed on the getter
        // that made it.
        std::memset(variable, 0x5A, sizeof(variable));
        EXPECT_EQ(getters[i](variable), NB_ERROR_UNKNOWN_SETTINGS) << "getter " << i;
        for (unsigned char byte : variable)
            EXPECT_EQ(byte, 0x5A) << "getter " << i;
    }
    EXPECT_EQ(NBSettings_SetValueInt(kUnregistered, key, 1), NB_ERROR_UNKNOWN_SETTINGS);
    // The type code and the value are bad too, yet the unregistered id decides the code.
    EXPECT_EQ(NBSettings_Set(kUnregistered, key, 99, nullptr), NB_ERROR_UNKNOWN_SETTINGS);
}
} // namespace
} // namespace VDNB2::test
