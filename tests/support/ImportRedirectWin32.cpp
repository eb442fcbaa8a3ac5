#include "ImportRedirect.h"
#include <cstring>
#include <windows.h>

namespace VDNB2::test
{
namespace
{
template <typename T> T* AtOffset(void* base, DWORD offset)
{
    return reinterpret_cast<T*>(static_cast<BYTE*>(base) + offset);
}

// The import address table entry through which `module` calls `functionName` of `dllName`; null when none.
void** FindImportSlot(void* module, const char* dllName, const char* functionName)
{
    const auto* dos = static_cast<const IMAGE_DOS_HEADER*>(module);
    if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE)
    {
        return nullptr;
    }
    const auto* nt = AtOffset<IMAGE_NT_HEADERS>(module, static_cast<DWORD>(dos->e_lfanew));
    if (nt->Signature != IMAGE_NT_SIGNATURE)
    {
        return nullptr;
    }
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0)
    {
        return nullptr;
    }
    for (auto* import = AtOffset<IMAGE_IMPORT_DESCRIPTOR>(module, directory.VirtualAddress); import->Name != 0;
         ++import)
    {
        if (_stricmp(AtOffset<const char>(module, import->Name), dllName) != 0)
        {
            continue;
        }
        // The name table and the address table run side by side; an unbound module may lack the name table.
        const DWORD namesOffset = import->OriginalFirstThunk != 0 ? import->OriginalFirstThunk : import->FirstThunk;
        auto* names = AtOffset<IMAGE_THUNK_DATA>(module, namesOffset);
        auto* addresses = AtOffset<IMAGE_THUNK_DATA>(module, import->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++addresses)
        {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
            {
                continue;
            }
            const auto* byName = AtOffset<IMAGE_IMPORT_BY_NAME>(module, static_cast<DWORD>(names->u1.AddressOfData));
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), functionName) == 0)
            {
                return reinterpret_cast<void**>(&addresses->u1.Function);
            }
        }
    }
    return nullptr;
}

bool WriteSlot(void** slot, void* value)
{
    DWORD oldProtection = 0;
    if (!VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &oldProtection))
    {
        return false;
    }
    *slot = value;
    VirtualProtect(slot, sizeof(void*), oldProtection, &oldProtection);
    return true;
}
} // namespace

void* LoadedModule(const char* name)
{
    return GetModuleHandleA(name);
}

ImportRedirect::ImportRedirect(void* module, const char* dllName, const char* functionName, void* replacement)
{
    void** slot = module != nullptr ? FindImportSlot(module, dllName, functionName) : nullptr;
    if (slot == nullptr)
    {
        return;
    }
    void* original = *slot;
    if (WriteSlot(slot, replacement))
    {
        m_slot = slot;
        m_original = original;
    }
}

ImportRedirect::~ImportRedirect()
{
    if (m_slot != nullptr)
    {
        WriteSlot(m_slot, m_original);
    }
}
} // namespace VDNB2::test
