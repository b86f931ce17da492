# zy_add_library(NAME FOLDERS...): one shared library from every .cpp/.c below the folders.
# Sources are globbed so that adding a file needs no edit here.
function(zy_collect_sources out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# zy_add_test_suite(FOLDER LIBS...): one GoogleTest program per .cpp in tests/FOLDER, named
# test_<folder>_<file>, so a suite being written cannot stop the others from building.
function(zy_add_test_suite dir)
  file(GLOB found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
  foreach(source IN LISTS found)
    get_filename_component(stem "${source}" NAME_WE)
    set(name "test_${dir}_${stem}")
    add_executable(${name} "${source}")
    target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()
