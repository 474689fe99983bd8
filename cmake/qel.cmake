# Shared build helpers.

# qel_sources(VAR DIR...): the .cpp files of the given folders, tests and
# benchmarks left out. Globbing keeps a new module from needing a CMake edit.
function(qel_sources var)
  set(out)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(FILTER found EXCLUDE REGEX "_test\\.cpp$|_bench\\.cpp$")
    list(APPEND out ${found})
  endforeach()
  set(${var} ${out} PARENT_SCOPE)
endfunction()

# qel_tests(NAME DIR LIBS...): one test program per folder from its *_test.cpp
# files, registered with CTest case by case.
function(qel_tests name dir)
  if(NOT QEL_TESTS)
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  add_executable(${name} ${tests})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock pthread)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE QEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QEL_BIN_DIR="${QEL_OUT}")
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endfunction()

# qel_layer_regex(VAR PATTERN): a folder pattern of cmake/layers.txt as an
# anchored regular expression.
function(qel_layer_regex var pat)
  string(REPLACE "." "\\." re "${pat}")
  string(REPLACE "/**" "@ANY@" re "${re}")
  string(REPLACE "*" "[^/]+" re "${re}")
  string(REPLACE "@ANY@" "(/.+)?" re "${re}")
  set(${var} "^${re}$" PARENT_SCOPE)
endfunction()

# qel_added_below(VAR DIR): the source folders DIR added itself, at any depth.
function(qel_added_below var dir)
  set(out)
  get_property(subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subs})
    qel_added_below(more ${sub})
    list(APPEND out ${sub} ${more})
  endforeach()
  set(${var} ${out} PARENT_SCOPE)
endfunction()

# qel_add_layers(): adds every folder that has a CMakeLists.txt, layer by
# layer in the order of cmake/layers.txt (paths sorted within a layer), so a
# folder may use the targets of the layers below it. No folder list to keep:
# a new folder joins the build when it has a CMakeLists.txt. A folder that
# adds its own subfolders may; those are then not added again.
function(qel_add_layers)
  file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/layers.txt lines REGEX "^[^#]")
  file(GLOB_RECURSE lists RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/*/CMakeLists.txt)
  set(dirs)
  foreach(f ${lists})
    get_filename_component(d ${f} DIRECTORY)
    if(NOT d MATCHES "^(build|\\.git)(/|$)")
      list(APPEND dirs ${d})
    endif()
  endforeach()
  list(SORT dirs)
  set(done)
  foreach(line ${lines})
    string(STRIP "${line}" pat)
    if(pat STREQUAL "" OR pat MATCHES "^allow[ \t]")
      continue()
    endif()
    qel_layer_regex(re ${pat})
    set(left)
    foreach(d ${dirs})
      if(NOT d MATCHES "${re}")
        list(APPEND left ${d})
      elseif(NOT ${CMAKE_SOURCE_DIR}/${d} IN_LIST done AND NOT (d STREQUAL "bench" AND NOT QEL_BENCH))
        add_subdirectory(${d})
        qel_added_below(below ${CMAKE_SOURCE_DIR}/${d})
        list(APPEND done ${below})
      endif()
    endforeach()
    set(dirs ${left})
  endforeach()
  # A folder that fits no layer still builds, last; the include check fails
  # until cmake/layers.txt places it.
  foreach(d ${dirs})
    if(NOT ${CMAKE_SOURCE_DIR}/${d} IN_LIST done)
      message(WARNING "${d} is in no layer of cmake/layers.txt")
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()
