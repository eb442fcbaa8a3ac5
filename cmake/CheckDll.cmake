# Checks that the shipped DLL stands alone: it imports only Windows' own DLLs, and exports exactly the functions
# that the public header declares.
#   cmake -DOBJDUMP=<objdump> -DDLL=<Nimbra2.dll> -DHEADER=<nimbra2.h> -P CheckDll.cmake
cmake_minimum_required(VERSION 3.25)
set(windows_dlls
    advapi32 cfgmgr32 comctl32 comdlg32 dwmapi gdi32 gdiplus hid iphlpapi kernel32 msvcrt ntdll ole32 oleaut32
    powrprof psapi setupapi shell32 shlwapi user32 uxtheme version winmm winusb ws2_32)

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot read ${DLL}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(foreign "")
foreach(line ${imports})
    string(REGEX REPLACE "DLL Name: ([^.]+)\\.[dD][lL][lL].*" "\\1" name "${line}")
    string(TOLOWER "${name}" name)
    if(NOT name IN_LIST windows_dlls AND NOT name MATCHES "^api-ms-win-")
        list(APPEND foreign ${name})
    endif()
endforeach()

# The export table lists "[ordinal] name" after "[Ordinal/Name Pointer] Table" (wording differs by version).
string(REGEX MATCH "Name Pointer\\] Table\n(.*)" exports_part "${dump}")
set(exports_part "\n${CMAKE_MATCH_1}")
string(FIND "${exports_part}" "\n\n" end)
string(SUBSTRING "${exports_part}" 0 ${end} exports_part)
string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [^\n]+" exports "${exports_part}")
set(exported "")
foreach(line ${exports})
    string(REGEX REPLACE "\n\t\\[ *[0-9]+\\] " "" name "${line}")
    list(APPEND exported ${name})
endforeach()
list(LENGTH exported count)

# Every function of the header reads "NBErrorCode NBAPI NBName(".
file(READ ${HEADER} header)
string(REGEX MATCHALL "NBAPI[ \t\n]+NB[A-Za-z0-9_]+[ \t\n]*\\(" declarations "${header}")
set(declared "")
foreach(declaration ${declarations})
    string(REGEX REPLACE "NBAPI[ \t\n]+(NB[A-Za-z0-9_]+).*" "\\1" name "${declaration}")
    list(APPEND declared ${name})
endforeach()
set(stray ${exported})
list(REMOVE_ITEM stray ${declared})
set(absent ${declared})
list(REMOVE_ITEM absent ${exported})

if(foreign)
    message(FATAL_ERROR "${DLL} imports DLLs that Windows does not ship: ${foreign}")
endif()
if(NOT declared)
    message(FATAL_ERROR "${HEADER} declares no functions")
endif()
if(stray)
    message(FATAL_ERROR "${DLL} exports functions that ${HEADER} does not declare: ${stray}")
endif()
if(absent)
    message(FATAL_ERROR "${DLL} does not export functions that ${HEADER} declares: ${absent}")
endif()
message(STATUS "${DLL}: the ${count} functions of the header, Windows DLLs only")
