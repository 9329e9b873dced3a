# Installs the build tree into a fresh prefix, checks the installed layout, then configures,
# builds and runs the consumer project against that prefix alone.
#   BUILD_DIR  the Korvane build tree     CONSUMER  the consumer's sources
#   WORK       a scratch directory        FLAGS     compiler and linker flags of the build
foreach(var BUILD_DIR CONSUMER WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
set(prefix "${WORK}/prefix")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command} failed (${rc}):\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

include(GNUInstallDirs)
foreach(path
    bin/Korvane
    include/vexa/Math/Matrix.h
    include/vexa/Molecular/PDB/PDBUtil.h
    ${CMAKE_INSTALL_LIBDIR}/libvexa.a
    ${CMAKE_INSTALL_LIBDIR}/cmake/vexa/vexaConfig.cmake
    ${CMAKE_INSTALL_LIBDIR}/cmake/vexa/vexaConfigVersion.cmake
    ${CMAKE_INSTALL_LIBDIR}/cmake/vexa/vexaTargets.cmake)
  if(NOT EXISTS "${prefix}/${path}")
    message(FATAL_ERROR "the install lacks ${path}")
  endif()
endforeach()
if(EXISTS "${prefix}/include/vexa/Molecular/PDB/PDBRules.h")
  message(FATAL_ERROR "the internal header PDBRules.h was installed")
endif()
file(GLOB_RECURSE sources "${prefix}/include/*.cpp")
if(sources)
  message(FATAL_ERROR "sources were installed with the headers: ${sources}")
endif()

run("${prefix}/bin/Korvane" --version)
if(NOT last_output MATCHES "^Korvane [0-9]")
  message(FATAL_ERROR "the installed Korvane says \"${last_output}\"")
endif()

run(${CMAKE_COMMAND} -S "${CONSUMER}" -B "${WORK}/build" "-DCMAKE_PREFIX_PATH=${prefix}"
    "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
run(${CMAKE_COMMAND} --build "${WORK}/build")
run("${WORK}/build/vexa-consumer")
if(NOT last_output STREQUAL "singular values: 4 3\n")
  message(FATAL_ERROR "the consumer wrote \"${last_output}\"")
endif()
file(REMOVE_RECURSE "${WORK}")
