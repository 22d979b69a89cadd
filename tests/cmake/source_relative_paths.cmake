# Builds the small project as the program is built, from checkouts in different places, built
# inside and outside them, and checks that every build names the sources by their paths relative
# to the checkout, and that checkouts built at the same place within them share the compiler cache.
set(expected "src/main.cpp\nsrc/merged.cpp\nsrc/alone.cpp\ninclude/source_names/names.hpp\n")
file(REMOVE_RECURSE ${QV_WORK})
file(MAKE_DIRECTORY ${QV_WORK})
# A cache of its own, used even where the caller turned the cache off.
file(WRITE ${QV_WORK}/ccache.conf "")
set(cache_env ${CMAKE_COMMAND} -E env --unset=CCACHE_DISABLE CCACHE_DIR=${QV_WORK}/ccache
  CCACHE_CONFIGPATH=${QV_WORK}/ccache.conf)
find_program(ccache ccache)

function(run)
  execute_process(COMMAND ${cache_env} ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed:\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(check_build checkout build)
  file(COPY ${QV_PROJECT}/ DESTINATION ${checkout})
  run(${CMAKE_COMMAND} -S ${checkout} -B ${build} -G ${QV_GENERATOR} -DCMAKE_BUILD_TYPE=Debug
    -DQV_CMAKE_DIR=${QV_CMAKE_DIR})
  run(${CMAKE_COMMAND} --build ${build})
  run(${build}/source_names)
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "${checkout} built in ${build} names its sources\n${out}instead of\n${expected}")
  endif()
endfunction()

check_build(${QV_WORK}/A/B ${QV_WORK}/C/build)
check_build(${QV_WORK}/A/B ${QV_WORK}/A/B/build/test)
if(ccache)
  run(${ccache} --zero-stats)
endif()
check_build(${QV_WORK}/D/E ${QV_WORK}/D/E/build/test)
if(ccache)
  run(${ccache} --print-stats)
  if(NOT out MATCHES "(^|\n)cache_miss\t0\n")
    message(FATAL_ERROR "a checkout elsewhere missed the compiler cache:\n${out}")
  endif()
endif()
file(REMOVE_RECURSE ${QV_WORK})
