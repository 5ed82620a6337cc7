# Collects the C and C++ sources of the given folders (recursively), so a new
# module joins its target by being added to its folder.
function(tm_glob_sources out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    list(APPEND files ${found})
  endforeach()
  # The shared library's own translation unit is not part of the core.
  list(FILTER files EXCLUDE REGEX "/engine/exports/")
  set(${out} ${files} PARENT_SCOPE)
endfunction()
