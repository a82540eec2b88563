# Each library offers only its own headers: its interface folder holds one entry, named like the
# library's source folder, that leads to it. "#include "workspace/textfile.h"" therefore works
# exactly where folio_workspace is linked, and a layer that includes a header of a library it does
# not link fails to build.
function(folio_own_interface target folder)
  set(dir ${PROJECT_BINARY_DIR}/interfaces/${folder})
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${dir}/${folder} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${dir})
  else()
    target_include_directories(${target} PUBLIC ${dir})
  endif()
endfunction()
