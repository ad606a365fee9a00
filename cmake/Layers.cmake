# The layers in the build. cmake/layers.txt says which folder may use which;
# here every target of a folder exposes that folder alone, so that a file
# sees only the folders of what its target links, and a link the table does
# not allow stops the configure with the rule it breaks.
#
# A folder's headers are included by their path from the root, as
# "install/extract.h" or "product/common/paths.h", and the tests' support's
# from tests/, as "support/files.h". The root itself is never an include
# folder (it would show every folder beside); instead each folder gets one
# of its own in the build tree, holding a single link to it:
# layers/install/install -> <source>/install. A target puts that folder in
# its PUBLIC include folders, and its users get it through the link.

set(QLX_LAYER_TABLE ${CMAKE_SOURCE_DIR}/cmake/layers.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QLX_LAYER_TABLE})
file(STRINGS ${QLX_LAYER_TABLE} lines REGEX "^[a-z0-9/]+:")
set(QLX_LAYER_FOLDERS)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([a-z0-9/]+):([a-z0-9/ ]*) -- (.*)$")
    message(FATAL_ERROR "${QLX_LAYER_TABLE}: a line is not 'FOLDER: FOLDERS -- why': ${line}")
  endif()
  set(folder ${CMAKE_MATCH_1})
  string(STRIP "${CMAKE_MATCH_2}" uses)
  string(REPLACE " " ";" uses "${uses}")
  list(APPEND QLX_LAYER_FOLDERS ${folder})
  set(QLX_LAYER_USES_${folder} ${uses})
  set(QLX_LAYER_WHY_${folder} "${CMAKE_MATCH_3}")
endforeach()

# qlx_layer(TARGET [FOLDER]) puts TARGET on the layer of FOLDER (the folder
# of the calling CMakeLists.txt when not given): it sees that folder's own
# headers, and its links are checked against the folder's row at the end of
# the configure.
function(qlx_layer target)
  if(ARGC GREATER 1)
    set(folder ${ARGV1})
  else()
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT folder IN_LIST QLX_LAYER_FOLDERS)
    message(FATAL_ERROR "${target}: its folder ${folder}/ has no row in cmake/layers.txt")
  endif()
  string(REGEX REPLACE "^tests/" "" name ${folder})
  set(view ${CMAKE_BINARY_DIR}/layers/${folder})
  set(link ${view}/${name})
  set(points_to)
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} points_to)
  endif()
  # Made anew when the sources moved since the last configure.
  if(NOT points_to STREQUAL "${CMAKE_SOURCE_DIR}/${folder}")
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(REMOVE ${link})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${view})
  elseif(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${view})
  else()
    target_include_directories(${target} PUBLIC ${view})
  endif()
  set_property(TARGET ${target} PROPERTY QLX_LAYER ${folder})
  set_property(GLOBAL APPEND PROPERTY QLX_LAYER_TARGETS ${target})
endfunction()

# Every link between targets on layers must follow the table: a target of
# FOLDER links only targets of FOLDER and of the folders its row names.
function(qlx_layers_check_links)
  get_property(targets GLOBAL PROPERTY QLX_LAYER_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(folder ${target} QLX_LAYER)
    get_target_property(type ${target} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
    foreach(dependency IN LISTS links interface_links)
      if(NOT TARGET "${dependency}")
        continue()
      endif()
      get_target_property(used ${dependency} QLX_LAYER)
      if(NOT used OR used STREQUAL folder OR used IN_LIST QLX_LAYER_USES_${folder})
        continue()
      endif()
      set(allowed ${QLX_LAYER_USES_${folder}})
      list(TRANSFORM allowed APPEND /)
      list(JOIN allowed ", " allowed)
      if(allowed)
        set(rule "${folder}/ may use ${allowed} only")
      else()
        set(rule "${folder}/ may use no other folder")
      endif()
      message(FATAL_ERROR "layers: ${target} (${folder}/) links ${dependency} (${used}/), against the rule "
        "of cmake/layers.txt: ${rule} (${QLX_LAYER_WHY_${folder}})")
    endforeach()
  endforeach()
endfunction()
