# zy_collect_sources(OUT FOLDERS...): every .cpp/.c below the folders.
# Sources are globbed so that adding a file needs no edit here.
function(zy_collect_sources out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# zy_header_folders(OUT FOLDERS...): each folder and every folder below it that holds a header,
# so that concept folders are on the include path as soon as they exist.
function(zy_header_folders out)
  set(dirs)
  foreach(dir IN LISTS ARGN)
    list(APPEND dirs "${dir}")
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS "${dir}/*.h")
    foreach(h IN LISTS headers)
      get_filename_component(d "${h}" DIRECTORY)
      list(APPEND dirs "${d}")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  set(${out} ${dirs} PARENT_SCOPE)
endfunction()

# zy_public_headers(OUT FOLDERS...): the headers an application may include; those ending in
# Internal.h stay in the source tree.
function(zy_public_headers out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.h")
    list(FILTER found EXCLUDE REGEX "Internal\\.h$")
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# zy_add_test_suite(FOLDER LIBS...): one GoogleTest program per .cpp below tests/FOLDER, named
# test_<folder>_<subfolder>_<file>, so a suite being written cannot stop the others from building.
function(zy_add_test_suite dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}/${dir}"
       "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
  foreach(rel IN LISTS found)
    string(REGEX REPLACE "\\.cpp$" "" stem "${rel}")
    string(REPLACE "/" "_" stem "${stem}")
    set(name "test_${dir}_${stem}")
    add_executable(${name} "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${rel}")
    target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()
