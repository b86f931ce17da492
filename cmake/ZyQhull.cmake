# qhull for libZyCore: the reentrant static library, linked into the shared library so that the
# user hooks in base/QelQhullHooks.cpp take the place of qhull's own (the shared libqhull_r binds
# its hooks internally). Debian builds the archive as position-independent executable code: it
# reads the C library's stdin and stderr by PC-relative address, which a shared library cannot
# resolve. It is therefore rewritten in the build tree:
# - stdin and stderr become QelQhullStdin and QelQhullStderr, hidden variables of libZyCore that
#   hold the same streams;
# - its direct calloc calls become qh_calloc, so every qhull block goes through QelMemoryAPI;
# - the members holding the default hooks are removed, so a missing hook fails the link instead
#   of quietly pulling qhull's default.
# Its symbols stay internal to libZyCore (--exclude-libs).
set(ZY_QHULL_ARCHIVE "${CMAKE_BINARY_DIR}/qhull/libZyQhullStatic_r.a")
add_custom_command(
  OUTPUT "${ZY_QHULL_ARCHIVE}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/qhull"
  COMMAND "${CMAKE_OBJCOPY}" --redefine-sym calloc=qh_calloc --redefine-sym stdin=QelQhullStdin
          --redefine-sym stderr=QelQhullStderr "$<TARGET_FILE:Qhull::qhullstatic_r>"
          "${ZY_QHULL_ARCHIVE}"
  COMMAND "${CMAKE_AR}" d "${ZY_QHULL_ARCHIVE}" usermem_r.c.o userprintf_r.c.o userprintf_rbox_r.c.o
  DEPENDS "$<TARGET_FILE:Qhull::qhullstatic_r>"
  COMMENT "Preparing the qhull archive for libZyCore"
  VERBATIM)
add_custom_target(ZyQhullArchive DEPENDS "${ZY_QHULL_ARCHIVE}")

add_library(ZyQhull INTERFACE)
add_dependencies(ZyQhull ZyQhullArchive)
target_include_directories(ZyQhull INTERFACE $<TARGET_PROPERTY:Qhull::qhullstatic_r,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(ZyQhull INTERFACE "${ZY_QHULL_ARCHIVE}")
target_link_options(ZyQhull INTERFACE "LINKER:--exclude-libs,libZyQhullStatic_r.a")
