# qv_source_relative_paths(): paths in the compiler's output (source names in the log, in
# assertion messages, in debug information) are relative to the source root, and the compiler
# cache keys on paths relative to it: a clone in another folder (CI's, a worktree) reuses what
# this one built.
macro(qv_source_relative_paths)
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)
  find_program(QV_CCACHE ccache)
  if(QV_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} ${QV_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} ${QV_CCACHE})
    # The cache hands the compiler the sources' paths relative to the folder it compiles in, the
    # build folder's root under Ninja: "../../src/x.cpp" in build/test, "../../A/B/src/x.cpp" for
    # a checkout at /A/B built in /C/build. Source names drop that part; it is relative, so clones
    # built at the same place in their checkout still share the cache.
    file(RELATIVE_PATH qv_build_to_source ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
    # "../.." comes with a trailing slash when the source root holds the build folder.
    string(REGEX REPLACE "/+$" "" qv_build_to_source "${qv_build_to_source}")
    if(qv_build_to_source)
      add_compile_options(-fmacro-prefix-map=${qv_build_to_source}/=)
    endif()
  endif()
endmacro()

# Adds every immediate sub-folder of DIR that has a CMakeLists.txt.
function(qv_add_subdirectories dir)
  get_filename_component(abs ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB children LIST_DIRECTORIES true ${abs}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# qv_test(<name> SOURCES <files...> LIBS <targets...> [ENV <VAR=value...>] [LABELS <labels...>] [SERIAL]
#         [NO_UNITY])
# One GoogleTest executable; its cases are discovered when the tests run, not when they build.
# SERIAL keeps its cases from running beside other tests: for cases that measure time.
function(qv_test name)
  cmake_parse_arguments(T "SERIAL;NO_UNITY" "" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${QV_SANITIZER_SOURCE})
  set_target_properties(${name} PROPERTIES QV_NO_UNITY "${T_NO_UNITY}")
  target_link_libraries(${name} PRIVATE ${T_LIBS} qv_test_support GTest::gtest GTest::gtest_main
    GTest::gmock)
  set(props "")
  if(T_ENV)
    list(APPEND props ENVIRONMENT "${T_ENV}")
  endif()
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
    PROPERTIES ${props})
endfunction()

# qv_bench(<name> SOURCES <files...> LIBS <targets...>): a Google Benchmark executable, never run by the tests.
function(qv_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# qv_unity(<dir>): compiles the C++ sources of every target under <dir> as one translation unit
# per target. The targets' sources share most of their headers and template instantiations, which a
# build otherwise parses and compiles again for each file (half the test build's time went there).
# The generated file includes the sources by paths relative to the source root, so the compiler
# cache still matches a checkout in another folder. A target opts out with the property QV_NO_UNITY (sources
# whose file-scope names clash, or that include system headers whose macros break the others);
# generated sources and sources with options of their own stay separate.
function(qv_unity dir)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    qv_unity(${sub})
  endforeach()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(skip ${target} QV_NO_UNITY)
    if(skip)
      continue()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(binary_dir ${target} BINARY_DIR)
    get_target_property(sources ${target} SOURCES)
    set(kept "")
    set(merged "")
    foreach(source ${sources})
      if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
        list(APPEND kept ${source})
        continue()
      endif()
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
      set(own "")
      foreach(prop GENERATED COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES OBJECT_DEPENDS)
        get_source_file_property(value ${path} DIRECTORY ${source_dir} ${prop})
        if(value)
          set(own ON)
        endif()
      endforeach()
      if(own)
        list(APPEND kept ${path})
      else()
        list(APPEND merged ${path})
      endif()
    endforeach()
    list(LENGTH merged count)
    if(count LESS 2)
      continue()
    endif()
    set(text "")
    foreach(path ${merged})
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${path})
      string(APPEND text "#include \"${rel}\"\n")
    endforeach()
    set(unity ${binary_dir}/${target}_unity.cpp)
    file(CONFIGURE OUTPUT ${unity} CONTENT "${text}" @ONLY)
    set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${unity})
    # Found from the source root, each source keeps the name it has when compiled alone, which
    # the log's lines and module names are made from.
    target_compile_options(${target} PRIVATE -iquote ${CMAKE_SOURCE_DIR})
    # g++ takes an included source for a header and warns of every class in it that holds a type
    # of the file's anonymous namespace.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endforeach()
endfunction()
