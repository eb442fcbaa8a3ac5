# Checks that the shipped DLL stands alone: it imports only Windows' own DLLs and exports only NB* functions.
#   cmake -DOBJDUMP=<objdump> -DDLL=<Nimbra2.dll> -P CheckDll.cmake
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
set(stray "")
set(count 0)
foreach(line ${exports})
    string(REGEX REPLACE "\n\t\\[ *[0-9]+\\] " "" name "${line}")
    math(EXPR count "${count} + 1")
    if(NOT name MATCHES "^NB")
        list(APPEND stray ${name})
    endif()
endforeach()

if(foreign)
    message(FATAL_ERROR "${DLL} imports DLLs that Windows does not ship: ${foreign}")
endif()
if(stray)
    message(FATAL_ERROR "${DLL} exports more than the NB functions: ${stray}")
endif()
if(count EQUAL 0)
    message(FATAL_ERROR "${DLL} exports nothing")
endif()
message(STATUS "${DLL}: ${count} NB exports, Windows DLLs only")
