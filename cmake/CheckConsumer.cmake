# Builds the consumer project against an installed package, as an application outside this tree would, and runs
# it under Wine on an eye image.
#   cmake -DSOURCE_DIR=<consumer project> -DBINARY_DIR=<its build folder> -DSTAGE=<install folder>
#         -DTOOLCHAIN=<toolchain file> -DGENERATOR=<generator> -DC_FLAGS=<flags> -DWINE_RUN=<wine-run.sh>
#         -DLIBTIFF=<libtiff.dll> -DIMAGE=<eye image> -DVERSION=<project version> -P CheckConsumer.cmake
cmake_minimum_required(VERSION 3.25)

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${what} failed (${result}):\n${output}")
    endif()
endfunction()

file(REMOVE_RECURSE ${BINARY_DIR})
# Only the installed folder may supply the package: no registry of packages built elsewhere.
run("configuring the consumer" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G ${GENERATOR}
    -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_PREFIX_PATH=${STAGE} -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_C_FLAGS=${C_FLAGS} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
file(STRINGS ${BINARY_DIR}/CMakeCache.txt found REGEX "^Nimbra2_DIR:")
if(NOT found STREQUAL "Nimbra2_DIR:PATH=${STAGE}/lib/cmake/Nimbra2")
    message(FATAL_ERROR "the consumer found the package elsewhere: ${found}")
endif()
run("building the consumer" ${CMAKE_COMMAND} --build ${BINARY_DIR})
if(NOT EXISTS ${BINARY_DIR}/Nimbra2.dll)
    message(FATAL_ERROR "the consumer's build did not put Nimbra2.dll beside consumer.exe")
endif()

# A Windows user puts an ordinary libtiff.dll beside the application. Debian has none; the build's own, which
# hands each call to the system's libtiff under Wine, takes its place so that the file device can start.
file(COPY ${LIBTIFF} DESTINATION ${BINARY_DIR})
execute_process(COMMAND ${WINE_RUN} ${BINARY_DIR}/consumer.exe ${IMAGE} WORKING_DIRECTORY ${BINARY_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "consumer.exe failed (${result}):\n${output}${errors}")
endif()
string(REPLACE "." "\\." version_pattern ${VERSION})
foreach(line "^Nimbra2 ${version_pattern}\r?\n" "\ndevices: [1-9][0-9]*\r?\n"
             "\nframe [0-9]+: [1-9][0-9]* x [1-9][0-9]* pixels, eyes found: [12]\r?\n")
    if(NOT output MATCHES "${line}")
        string(STRIP "${line}" shown)
        string(REPLACE "\r?" "" shown "${shown}")
        message(FATAL_ERROR "consumer.exe printed no line that matches \"${shown}\":\n${output}${errors}")
    endif()
endforeach()
message(STATUS "consumer.exe:\n${output}")
