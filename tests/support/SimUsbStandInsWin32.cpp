// The adapter records need the socket types, which must come before windows.h (which <mutex> may bring).
#include <winsock2.h>
// After winsock2.h:
#include "ImportRedirect.h"
#include "SimUsbStandIns.h"
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>
// The adapter records need the socket types, which must come before windows.h.
#include <windows.h>
#include <winsock2.h>
// After windows.h:
#include <iphlpapi.h>
#include <setupapi.h>
#include <winusb.h>

namespace VDNB2::test
{
namespace
{
using sim::SimHandle;
using sim::SimUsbBus;

// Handles of simulated devices carry this tag in their upper bits, where no handle of the system ever lies.
constexpr uintptr_t kHandleTag = 0x5100000000000000ull;
// Only the top byte is compared: simulated handle 5 becomes 0x5100000000000005, while null (top
// byte 0x00) and INVALID_HANDLE_VALUE (0xFF) never match. Tag and mask both need 64-bit pointers.
constexpr uintptr_t kHandleTagMask = 0xFF00000000000000ull;

// Used for file handles and WinUSB interface handles alike. The bus's number must stay below 2^56,
// or it would run into the tag and FromHandle could not give it back.
HANDLE ToHandle(SimHandle handle)
{
    return reinterpret_cast<HANDLE>(kHandleTag | static_cast<uintptr_t>(handle));
}

std::optional<SimHandle> FromHandle(const void* handle)
{
    const auto value = reinterpret_cast<uintptr_t>(handle);
    if ((value & kHandleTagMask) != kHandleTag)
    {
        return std::nullopt;
    }
    return static_cast<SimHandle>(value & ~kHandleTagMask);
}

// A set is simulated only when it is asked for by one of these two classes, and the class also
// picks the transport whose devices are listed.
constexpr GUID kKernelDriverClass = {0xD8802EE3, 0xE6FC, 0x450D, {0xAF, 0x41, 0xC4, 0xBA, 0x88, 0x9A, 0xDD, 0x93}};
constexpr GUID kWinUsbClass = {0x77CC4177, 0x0542, 0x4EDA, {0xBD, 0x2A, 0x00, 0x19, 0x97, 0xF1, 0x0F, 0x4C}};

// Comparing bytes is enough because a GUID has no padding: 4 + 2 + 2 + 8 = 16 bytes.
bool SameGuid(const GUID& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

/// A device information set over the simulated devices of one class, as they stood when it was made.
struct SimDeviceSet
{
    // Copied into the records handed out, and compared with the class that StandInEnumInterfaces
    // is asked for.
    GUID interfaceClass{};
    // A device is known by its place in this list. Records carry place + 1 in their Reserved
    // field, so a zeroed record never names a device. The list must not change while the set
    // lives.
    std::vector<std::string> paths;
};

using GetClassDevsFunction = HDEVINFO(WINAPI*)(const GUID*, PCSTR, HWND, DWORD);
using EnumDeviceInfoFunction = BOOL(WINAPI*)(HDEVINFO, DWORD, PSP_DEVINFO_DATA);
using EnumInterfacesFunction = BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD, PSP_DEVICE_INTERFACE_DATA);
using GetDetailFunction = BOOL(WINAPI*)(HDEVINFO, PSP_DEVICE_INTERFACE_DATA, PSP_DEVICE_INTERFACE_DETAIL_DATA_A, DWORD,
                                        PDWORD, PSP_DEVINFO_DATA);
using DestroyListFunction = BOOL(WINAPI*)(HDEVINFO);
using CreateFileFunction = HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using CloseHandleFunction = BOOL(WINAPI*)(HANDLE);
using IoControlFunction = BOOL(WINAPI*)(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
using CancelIoExFunction = BOOL(WINAPI*)(HANDLE, LPOVERLAPPED);

/// The system's functions, for the calls that are not about simulated devices.
struct Originals
{
    GetClassDevsFunction getClassDevs = nullptr;
    EnumDeviceInfoFunction enumDeviceInfo = nullptr;
    EnumInterfacesFunction enumInterfaces = nullptr;
    GetDetailFunction getDetail = nullptr;
    DestroyListFunction destroyList = nullptr;
    CreateFileFunction createFile = nullptr;
    CloseHandleFunction closeHandle = nullptr;
    IoControlFunction ioControl = nullptr;
    CancelIoExFunction cancelIoEx = nullptr;
};

struct StandInState
{
    std::mutex mutex;
    bool installed = false;                                    // guarded by mutex
    // The key is the address of the SimDeviceSet itself, which is also the HDEVINFO the caller
    // holds, so it is unique among the living simulated sets.
    std::map<const void*, std::unique_ptr<SimDeviceSet>> sets; // guarded by mutex
    Originals originals;                                       // written once, before any stand-in runs
    // Holds the redirects that took effect, for the main modules and for those added by
    // InstallSimUsbStandInsIn.
    std::vector<std::unique_ptr<ImportRedirect>> redirects;    // guarded by mutex
};

// The first call makes the state, and the language makes sure that this happens once even when
// several threads arrive together.
StandInState& State()
{
    // Never destroyed: the library's threads may still call a stand-in while the process ends.
    static StandInState* const state = new StandInState();
    return *state;
}

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// Turns a result of the bus into the system's convention. The bus's codes go to SetLastError
// unchanged, so they must be Win32 error codes. The last error is set on success too, which
// overwrites one left by an earlier call.
BOOL Answer(uint32_t error)
{
    SetLastError(error);
    return error == sim::SimError::Ok ? TRUE : FALSE;
}

/// The simulated set behind `set`; null for a set of the system's. Caller holds the state's mutex.
SimDeviceSet* FindSet(HDEVINFO set)
{
    StandInState& state = State();
    // A handle that is not a key here, INVALID_HANDLE_VALUE included, counts as the system's.
    auto it = state.sets.find(set);
    return it == state.sets.end() ? nullptr : it->second.get();
}

// ---- SetupAPI ----

HDEVINFO WINAPI StandInGetClassDevs(const GUID* interfaceClass, PCSTR enumerator, HWND parent, DWORD flags)
{
    StandInState& state = State();
    // Both the interface flag and a known class are needed. A request for all classes, with a null
    // class pointer, goes to the system and so lists no simulated tracker. For a simulated set the
    // enumerator, the parent window and the other flags have no effect.
    const bool ours = interfaceClass != nullptr && (flags & DIGCF_DEVICEINTERFACE) != 0 &&
                      (SameGuid(*interfaceClass, kKernelDriverClass) || SameGuid(*interfaceClass, kWinUsbClass));
    if (!ours)
    {
        return state.originals.getClassDevs(interfaceClass, enumerator, parent, flags);
    }
    auto set = std::make_unique<SimDeviceSet>();
    set->interfaceClass = *interfaceClass;
    // The paths are copied here, once. Trackers plugged in or taken off later do not change this
    // set, so indexes stay steady during an enumeration.
    set->paths = SimUsbBus::Instance().InterfacePaths(
        SameGuid(*interfaceClass, kWinUsbClass) ? sim::SimTransport::WinUsb : sim::SimTransport::KernelDriver);
    std::lock_guard lock(state.mutex);
    // Taken before the move below, after which `set` is empty.
    HDEVINFO handle = set.get();
    state.sets.emplace(handle, std::move(set));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

// Fills the record for the device at `index`: index 0 gives DevInst 1 and Reserved 1.
// StandInEnumInterfaces reads Reserved back to find the device. The record's size is checked
// before the index, so a wrong size is reported even past the end of the list.
BOOL WINAPI StandInEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA info)
{
    StandInState& state = State();
    {
        std::lock_guard lock(state.mutex);
        if (const SimDeviceSet* sim = FindSet(set))
        {
            if (info == nullptr || info->cbSize != sizeof(SP_DEVINFO_DATA))
            {
                return Fail(ERROR_INVALID_USER_BUFFER);
            }
            if (index >= sim->paths.size())
            {
                return Fail(ERROR_NO_MORE_ITEMS);
            }
            info->ClassGuid = sim->interfaceClass;
            info->DevInst = index + 1;
            info->Reserved = index + 1;
            return Answer(sim::SimError::Ok);
        }
    }
    // Reached only for sets of the system, with the mutex already released.
    return state.originals.enumDeviceInfo(set, index, info);
}

// Lists interfaces either over the whole set or, when `info` is given, for that one device. Each
// simulated device has exactly one interface, so device and interface share the same place in the
// set's paths.
BOOL WINAPI StandInEnumInterfaces(HDEVINFO set, PSP_DEVINFO_DATA info, const GUID* interfaceClass, DWORD index,
                                  PSP_DEVICE_INTERFACE_DATA data)
{
    StandInState& state = State();
    {
        std::lock_guard lock(state.mutex);
        if (const SimDeviceSet* sim = FindSet(set))
        {
            if (data == nullptr || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) || interfaceClass == nullptr)
            {
                return Fail(ERROR_INVALID_USER_BUFFER);
            }
            // With a device given, only that device's one interface is there.
            const std::size_t first = info != nullptr ? info->Reserved - 1 : 0;
            // With 3 paths and an `info` whose Reserved is 2, first is 1 and count is 1: index 0
            // gives the second path, and index 1 ends the enumeration.
            const std::size_t count = info != nullptr ? 1 : sim->paths.size();
            // The last test also catches an `info` that was never filled: Reserved 0 makes `first`
            // wrap to the largest value, and as index can only be 0 here, the sum stays out of
            // range.
            if (!SameGuid(*interfaceClass, sim->interfaceClass) || index >= count || first + index >= sim->paths.size())
            {
                return Fail(ERROR_NO_MORE_ITEMS);
            }
            data->InterfaceClassGuid = sim->interfaceClass;
            data->Flags = SPINT_ACTIVE;
            // StandInGetDetail takes the path from this number, so it must count from 1 over the
            // whole set, not from the given device.
            data->Reserved = first + index + 1;
            return Answer(sim::SimError::Ok);
        }
    }
    return state.originals.enumInterfaces(set, info, interfaceClass, index, data);
}

// Serves both calls of the size protocol: the first, without a buffer, fails but reports the size,
// and the second copies the path. The device is found through data->Reserved, as
// StandInEnumInterfaces left it.
BOOL WINAPI StandInGetDetail(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data, PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
                             DWORD detailSize, PDWORD requiredSize, PSP_DEVINFO_DATA info)
{
    StandInState& state = State();
    {
        std::lock_guard lock(state.mutex);
        if (const SimDeviceSet* sim = FindSet(set))
        {
            // Reserved counts from 1, so 0 means a record that was never filled; the upper bound
            // keeps a record from a larger set from reading past the paths.
            if (data == nullptr || data->Reserved == 0 || data->Reserved > sim->paths.size())
            {
                return Fail(ERROR_INVALID_PARAMETER);
            }
            const std::size_t index = data->Reserved - 1;
            const std::string& path = sim->paths[index];
            const DWORD needed =
                static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
            // Written before the checks below, since the sizing call needs the number although it
            // fails.
            if (requiredSize != nullptr)
            {
                *requiredSize = needed;
            }
            if (detail == nullptr)
            {
                // No buffer and size 0 is the sizing call. No buffer with a size is a caller's
                // mistake and gets a different error.
                return Fail(detailSize == 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_USER_BUFFER);
            }
            // cbSize is the size of the fixed structure, not of the whole buffer; the buffer's
            // size comes in `detailSize`.
            if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
            {
                return Fail(ERROR_INVALID_USER_BUFFER);
            }
            if (detailSize < needed)
            {
                return Fail(ERROR_INSUFFICIENT_BUFFER);
            }
            std::memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
            if (info != nullptr)
            {
                if (info->cbSize != sizeof(SP_DEVINFO_DATA))
                {
                    return Fail(ERROR_INVALID_USER_BUFFER);
                }
                // The same numbers as StandInEnumDeviceInfo gives, so this record too can be
                // passed to StandInEnumInterfaces.
                info->ClassGuid = sim->interfaceClass;
                info->DevInst = static_cast<DWORD>(index + 1);
                info->Reserved = index + 1;
            }
            return Answer(sim::SimError::Ok);
        }
    }
    return state.originals.getDetail(set, data, detail, detailSize, requiredSize, info);
}

BOOL WINAPI StandInDestroyList(HDEVINFO set)
{
    StandInState& state = State();
    // Declared outside the locked block, so the set is freed, or the system's function called,
    // only after the mutex is released.
    std::unique_ptr<SimDeviceSet> sim;
    {
        std::lock_guard lock(state.mutex);
        auto it = state.sets.find(set);
        if (it != state.sets.end())
        {
            sim = std::move(it->second);
            state.sets.erase(it);
        }
    }
    return sim ? Answer(sim::SimError::Ok) : state.originals.destroyList(set);
}

// ---- kernel32 ----

HANDLE WINAPI StandInCreateFile(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE templateFile)
{
    StandInState& state = State();
    // A std::string cannot be built from a null pointer, hence the replacement. The system's
    // function still gets the caller's own pointer.
    const std::string text = path != nullptr ? path : "";
    // Device interface paths of the trackers' classes are the bus's, found or not.
    const bool ours = text.rfind("\\\\?\\", 0) == 0 && (text.find(sim::kSimKernelDriverClass) != std::string::npos ||
                                                        text.find(sim::kSimWinUsbClass) != std::string::npos);
    if (!ours)
    {
        return state.originals.createFile(path, access, share, security, disposition, flags, templateFile);
    }
    // A device can only be opened, not created or truncated, so any other disposition is refused
    // before the bus is asked.
    if (disposition != OPEN_EXISTING)
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    uint32_t error = 0;
    // Only the path reaches the bus; access, share mode, flags and security have no effect on a
    // simulated device.
    const SimHandle handle = SimUsbBus::Instance().OpenFile(text, error);
    SetLastError(error);
    // The bus reports failure as 0, but callers of CreateFileA test for INVALID_HANDLE_VALUE, so 0
    // must not be passed through ToHandle.
    return handle == 0 ? INVALID_HANDLE_VALUE : ToHandle(handle);
}

// A redirected module closes all its handles through here, events and threads included, so the tag
// alone decides and no lock is taken.
BOOL WINAPI StandInCloseHandle(HANDLE handle)
{
    if (const std::optional<SimHandle> sim = FromHandle(handle))
    {
        return Answer(SimUsbBus::Instance().CloseFile(*sim));
    }
    return State().originals.closeHandle(handle);
}

// Passes a control request to the bus and waits for its answer. The handle is sorted first, so the
// argument checks apply to simulated devices only and requests for other devices reach the system
// unchanged, overlapped ones too.
BOOL WINAPI StandInIoControl(HANDLE handle, DWORD code, LPVOID input, DWORD inputSize, LPVOID output, DWORD outputSize,
                             LPDWORD returned, LPOVERLAPPED overlapped)
{
    const std::optional<SimHandle> sim = FromHandle(handle);
    if (!sim)
    {
        return State().originals.ioControl(handle, code, input, inputSize, output, outputSize, returned, overlapped);
    }
    // The library's device files are synchronous; a request without a place for its count is refused.
    if (overlapped != nullptr || returned == nullptr || (input == nullptr && inputSize != 0) ||
        (output == nullptr && outputSize != 0))
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // The count is handed back whether or not the request succeeded, so a caller must look at the
    // result before using it.
    uint32_t count = 0;
    const uint32_t error =
        SimUsbBus::Instance().DeviceIoControl(*sim, code, {static_cast<const uint8_t*>(input), inputSize},
                                              {static_cast<uint8_t*>(output), outputSize}, count);
    *returned = count;
    return Answer(error);
}

// For a simulated handle `overlapped` is not looked at: the bus gets only the handle, as its
// requests have no OVERLAPPED to tell them apart.
BOOL WINAPI StandInCancelIoEx(HANDLE handle, LPOVERLAPPED overlapped)
{
    if (const std::optional<SimHandle> sim = FromHandle(handle))
    {
        return Answer(SimUsbBus::Instance().CancelIo(*sim));
    }
    return State().originals.cancelIoEx(handle, overlapped);
}

// ---- WinUSB: only simulated devices stand behind it in a test ----

BOOL WINAPI StandInWinUsbInitialize(HANDLE file, PWINUSB_INTERFACE_HANDLE usb)
{
    const std::optional<SimHandle> sim = FromHandle(file);
    // Checked before the file handle, because the next step writes through the pointer. With it
    // cleared there, a failing call leaves null and not an old handle.
    if (usb == nullptr)
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    *usb = nullptr;
    if (!sim)
    {
        return Fail(ERROR_INVALID_HANDLE);
    }
    SimHandle handle = 0;
    // The bus gives the interface a handle of its own, apart from the file's. The file is closed
    // through StandInCloseHandle and the interface through StandInWinUsbFree.
    const uint32_t error = SimUsbBus::Instance().WinUsbInitialize(*sim, handle);
    if (error == sim::SimError::Ok)
    {
        *usb = ToHandle(handle);
    }
    return Answer(error);
}

// A handle without the tag is refused and not handed on, since no system function is kept for
// WinUSB.
BOOL WINAPI StandInWinUsbFree(WINUSB_INTERFACE_HANDLE usb)
{
    const std::optional<SimHandle> sim = FromHandle(usb);
    return sim ? Answer(SimUsbBus::Instance().WinUsbFree(*sim)) : Fail(ERROR_INVALID_HANDLE);
}

BOOL WINAPI StandInWinUsbQueryPipe(WINUSB_INTERFACE_HANDLE usb, UCHAR alternateSetting, UCHAR pipeIndex,
                                   PWINUSB_PIPE_INFORMATION information)
{
    const std::optional<SimHandle> sim = FromHandle(usb);
    if (!sim)
    {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (information == nullptr)
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    sim::SimPipeInfo pipe;
    const uint32_t error = SimUsbBus::Instance().WinUsbQueryPipe(*sim, alternateSetting, pipeIndex, pipe);
    // The caller's record is written only on success; after a failure it keeps its old content.
    if (error == sim::SimError::Ok)
    {
        // A plain cast, so the bus must number its pipe types as USBD_PIPE_TYPE does.
        information->PipeType = static_cast<USBD_PIPE_TYPE>(pipe.pipeType);
        information->PipeId = pipe.pipeId;
        information->MaximumPacketSize = pipe.maximumPacketSize;
        information->Interval = pipe.interval;
    }
    return Answer(error);
}

/// What the pipe reads and writes share: the handle and the arguments checked, then `transfer(sim, bytes, done)`
/// on the bus, and the count of bytes moved handed back.
template <class Transfer>
BOOL PipeTransfer(WINUSB_INTERFACE_HANDLE usb, PUCHAR buffer, ULONG length, PULONG transferred, LPOVERLAPPED overlapped,
                  Transfer transfer)
{
    const std::optional<SimHandle> sim = FromHandle(usb);
    if (!sim)
    {
        return Fail(ERROR_INVALID_HANDLE);
    }
    // Transfers finish before the call returns, so an overlapped request is refused. An empty
    // transfer may come without a buffer.
    if (overlapped != nullptr || (buffer == nullptr && length != 0))
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    uint32_t done = 0;
    const uint32_t error = transfer(*sim, std::span<uint8_t>(buffer, length), done);
    // The count is optional for the caller, and is handed back after a failure too, so bytes moved
    // before an error are not lost from view.
    if (transferred != nullptr)
    {
        *transferred = done;
    }
    return Answer(error);
}

BOOL WINAPI StandInWinUsbReadPipe(WINUSB_INTERFACE_HANDLE usb, UCHAR pipeId, PUCHAR buffer, ULONG length,
                                  PULONG transferred, LPOVERLAPPED overlapped)
{
    return PipeTransfer(usb, buffer, length, transferred, overlapped,
                        [pipeId](SimHandle sim, std::span<uint8_t> bytes, uint32_t& read)
                        { return SimUsbBus::Instance().WinUsbReadPipe(sim, pipeId, bytes, read); });
}

// The lambda takes writable bytes although it sends them, because PipeTransfer hands the same kind
// of span to both directions.
BOOL WINAPI StandInWinUsbWritePipe(WINUSB_INTERFACE_HANDLE usb, UCHAR pipeId, PUCHAR buffer, ULONG length,
                                   PULONG transferred, LPOVERLAPPED overlapped)
{
    return PipeTransfer(usb, buffer, length, transferred, overlapped,
                        [pipeId](SimHandle sim, std::span<uint8_t> bytes, uint32_t& written)
                        { return SimUsbBus::Instance().WinUsbWritePipe(sim, pipeId, bytes, written); });
}

// Wakes nothing itself: the bus is told which pipe of which interface to abort, and its answer
// becomes the result.
BOOL WINAPI StandInWinUsbAbortPipe(WINUSB_INTERFACE_HANDLE usb, UCHAR pipeId)
{
    const std::optional<SimHandle> sim = FromHandle(usb);
    return sim ? Answer(SimUsbBus::Instance().WinUsbAbortPipe(*sim, pipeId)) : Fail(ERROR_INVALID_HANDLE);
}

BOOL WINAPI StandInWinUsbSetPipePolicy(WINUSB_INTERFACE_HANDLE usb, UCHAR pipeId, ULONG policyType, ULONG valueLength,
                                       PVOID value)
{
    const std::optional<SimHandle> sim = FromHandle(usb);
    if (!sim)
    {
        return Fail(ERROR_INVALID_HANDLE);
    }
    // Only four-byte values are taken, which makes the read through a ULONG pointer below fit; a
    // one-byte policy value is refused.
    if (value == nullptr || valueLength != sizeof(ULONG))
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    return Answer(SimUsbBus::Instance().WinUsbSetPipePolicy(*sim, pipeId, policyType, *static_cast<ULONG*>(value)));
}

// ---- IP helper: the bus's adapter list ----

ULONG WINAPI StandInGetAdaptersAddresses(ULONG /*family*/, ULONG /*flags*/, PVOID /*reserved*/,
                                         PIP_ADAPTER_ADDRESSES addresses, PULONG size)
{
    if (size == nullptr)
    {
        return ERROR_INVALID_PARAMETER;
    }
    // Read afresh on each call. If the list grew since the caller asked for the size, the check
    // below fails again with the new size.
    const std::vector<sim::SimNetworkAdapter> adapters = SimUsbBus::Instance().NetworkAdapters();
    if (adapters.empty())
    {
        return ERROR_NO_DATA;
    }
    // Each record is followed by its adapter name and description.
    constexpr std::size_t kNameSize = 40;
    // The description gets 32 characters. The one more counted in the record size is the
    // terminator of an empty friendly name.
    constexpr std::size_t kDescriptionChars = 32;
    constexpr std::size_t kAlign = alignof(IP_ADAPTER_ADDRESSES);
    // Rounded up so that the next record starts aligned. The texts take 40 + 33 * 2 = 106 bytes;
    // with an alignment of 8 that becomes 112 after the structure.
    constexpr std::size_t kRecordSize =
        (sizeof(IP_ADAPTER_ADDRESSES) + kNameSize + (kDescriptionChars + 1) * sizeof(WCHAR) + kAlign - 1) / kAlign *
        kAlign;
    const std::size_t needed = adapters.size() * kRecordSize;
    // Handles the sizing call and a buffer that is too small in the same way: the needed size goes
    // back and nothing is written to the buffer.
    if (addresses == nullptr || *size < needed)
    {
        *size = static_cast<ULONG>(needed);
        return ERROR_BUFFER_OVERFLOW;
    }
    auto* bytes = reinterpret_cast<BYTE*>(addresses);
    // The code below leans on these zeros: they end the name and the friendly name, and leave
    // unset pointers, such as the address lists, null.
    std::memset(bytes, 0, needed);
    for (std::size_t i = 0; i < adapters.size(); ++i)
    {
        const sim::SimNetworkAdapter& adapter = adapters[i];
        BYTE* at = bytes + i * kRecordSize;
        auto* record = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(at);
        auto* name = reinterpret_cast<char*>(at + sizeof(IP_ADAPTER_ADDRESSES));
        auto* description = reinterpret_cast<WCHAR*>(at + sizeof(IP_ADAPTER_ADDRESSES) + kNameSize);
        // Points at the character after the description's 32, which stays zero, so the friendly
        // name is empty but not null.
        auto* friendly = description + kDescriptionChars;
        record->Length = sizeof(IP_ADAPTER_ADDRESSES);
        record->IfIndex = static_cast<DWORD>(i + 1);
        // The links are addresses inside the caller's buffer, so the list holds only while the
        // buffer stays where it is.
        record->Next = i + 1 < adapters.size() ? reinterpret_cast<IP_ADAPTER_ADDRESSES*>(at + kRecordSize) : nullptr;
        const std::string nameText = "{SIMULATED-ADAPTER-" + std::to_string(i) + "}";
        // At most 39 of the 40 bytes are copied, so the last stays zero. Adapter 0's name takes 21
        // characters and a terminator, 22 bytes.
        std::memcpy(name, nameText.c_str(), std::min(nameText.size() + 1, kNameSize - 1));
        const wchar_t* descriptionText = L"Simulated adapter";
        std::wmemcpy(description, descriptionText, std::wcslen(descriptionText) + 1);
        // An adapter without name and description shows null pointers here, though the bytes
        // behind the record are filled either way.
        record->AdapterName = adapter.hasNameAndDescription ? name : nullptr;
        record->Description = adapter.hasNameAndDescription ? description : nullptr;
        record->FriendlyName = friendly;
        // Cut to the size of the record's array; the copy below uses the cut length, so a longer
        // address cannot run into the fields after it.
        record->PhysicalAddressLength =
            static_cast<ULONG>(std::min<std::size_t>(adapter.physicalAddress.size(), MAX_ADAPTER_ADDRESS_LENGTH));
        std::memcpy(record->PhysicalAddress, adapter.physicalAddress.data(), record->PhysicalAddressLength);
        record->Flags = adapter.flags;
        record->IfType = adapter.interfaceType;
        record->OperStatus = IfOperStatusUp;
    }
    return ERROR_SUCCESS;
}

struct Entry
{
    const char* dll;
    const char* function;
    void* standIn;
    void** original; ///< where the system's function is kept; null when none is needed
};

// Lets one table hold the addresses of pointers of different function types. The referenced
// pointer must outlive the row.
template <typename T> void** Slot(T& function)
{
    return reinterpret_cast<void**>(&function);
}

template <typename F> void* Address(F function)
{
    return reinterpret_cast<void*>(function);
}

/// The imports that the stand-ins take over, and where each keeps the system's function it hands on to.
std::vector<Entry> Entries(Originals& o)
{
    // A row with a slot must name kernel32.dll or setupapi.dll, because InstallSimUsbStandIns
    // looks for originals only in those two.
    return {
        {"setupapi.dll", "SetupDiGetClassDevsA", Address(&StandInGetClassDevs), Slot(o.getClassDevs)},
        {"setupapi.dll", "SetupDiEnumDeviceInfo", Address(&StandInEnumDeviceInfo), Slot(o.enumDeviceInfo)},
        {"setupapi.dll", "SetupDiEnumDeviceInterfaces", Address(&StandInEnumInterfaces), Slot(o.enumInterfaces)},
        {"setupapi.dll", "SetupDiGetDeviceInterfaceDetailA", Address(&StandInGetDetail), Slot(o.getDetail)},
        {"setupapi.dll", "SetupDiDestroyDeviceInfoList", Address(&StandInDestroyList), Slot(o.destroyList)},
        {"kernel32.dll", "CreateFileA", Address(&StandInCreateFile), Slot(o.createFile)},
        {"kernel32.dll", "CloseHandle", Address(&StandInCloseHandle), Slot(o.closeHandle)},
        {"kernel32.dll", "DeviceIoControl", Address(&StandInIoControl), Slot(o.ioControl)},
        {"kernel32.dll", "CancelIoEx", Address(&StandInCancelIoEx), Slot(o.cancelIoEx)},
        {"winusb.dll", "WinUsb_Initialize", Address(&StandInWinUsbInitialize), nullptr},
        {"winusb.dll", "WinUsb_QueryPipe", Address(&StandInWinUsbQueryPipe), nullptr},
        {"winusb.dll", "WinUsb_ReadPipe", Address(&StandInWinUsbReadPipe), nullptr},
        {"winusb.dll", "WinUsb_WritePipe", Address(&StandInWinUsbWritePipe), nullptr},
        {"winusb.dll", "WinUsb_AbortPipe", Address(&StandInWinUsbAbortPipe), nullptr},
        {"winusb.dll", "WinUsb_SetPipePolicy", Address(&StandInWinUsbSetPipePolicy), nullptr},
        {"winusb.dll", "WinUsb_Free", Address(&StandInWinUsbFree), nullptr},
        {"iphlpapi.dll", "GetAdaptersAddresses", Address(&StandInGetAdaptersAddresses), nullptr},
    };
}

/// Redirects every entry that `module` imports; true when any was.
bool Redirect(StandInState& state, void* module)
{
    bool reached = false;
    for (const Entry& entry : Entries(state.originals))
    {
        auto redirect = std::make_unique<ImportRedirect>(module, entry.dll, entry.function, entry.standIn);
        // A module need not import every function in the table; a redirect that did not take
        // effect is dropped. The caller must hold the mutex, as the list is shared.
        if (redirect->IsActive())
        {
            reached = true;
            state.redirects.push_back(std::move(redirect));
        }
    }
    return reached;
}
} // namespace

void InstallSimUsbStandIns()
{
    StandInState& state = State();
    // Held to the end, so a second thread that arrives during the installation waits and then
    // finds it done.
    std::lock_guard lock(state.mutex);
    if (state.installed)
    {
        return;
    }
    // The system's functions first, so that a stand-in never runs without the original it hands on to.
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    // Loaded here because the program may not have it yet, and never released, so the functions
    // found in it stay valid. kernel32.dll is in every process.
    HMODULE setupapi = LoadLibraryA("setupapi.dll");
    for (const Entry& entry : Entries(state.originals))
    {
        // Rows without a slot are skipped, so winusb.dll and iphlpapi.dll are not looked up here.
        if (entry.original != nullptr)
        {
            HMODULE from = std::strcmp(entry.dll, "kernel32.dll") == 0 ? kernel32 : setupapi;
            *entry.original = from != nullptr ? reinterpret_cast<void*>(GetProcAddress(from, entry.function)) : nullptr;
            if (*entry.original == nullptr)
            {
                // `installed` is still false at this point and nothing is redirected yet, so a
                // later call starts again.
                throw std::runtime_error(std::string("the system's ") + entry.function + " cannot be found");
            }
        }
    }
    void* library = LoadedModule("Nimbra2.dll");
    const bool libraryReached = library != nullptr && Redirect(state, library);
    const bool programReached = Redirect(state, LoadedModule(nullptr));
    // A test that went on without its stand-ins would talk to the machine's real devices.
    if ((library != nullptr && !libraryReached) || !(libraryReached || programReached))
    {
        state.redirects.clear();
        throw std::runtime_error("the USB calls cannot be redirected to the simulated bus");
    }
    // Set last, so a call that threw does not count as installed.
    state.installed = true;
}

void InstallSimUsbStandInsIn(void* module)
{
    // Comes before the lock, because it takes the same mutex and that is not recursive. It also
    // fills the originals that the new redirects rely on.
    InstallSimUsbStandIns();
    StandInState& state = State();
    std::lock_guard lock(state.mutex);
    if (!Redirect(state, module))
    {
        throw std::runtime_error("the module's USB calls cannot be redirected to the simulated bus");
    }
}
} // namespace VDNB2::test
