# The include check, run at configure time. Every #include "..." of src/ and tests/ is spelled
# folder/name.h and names a header the including file's layer may see: its own, the public
# ones of the layers it links (directly or through others) and the private ones of the rooms
# it SEES. A test may also include the test headers that serve its layer or one below it.
# Anything else fails configure with the file, the include and why, even where the include
# roots alone would let it through (a bare name is found beside the including file).

# The layers below a layer, through every link.
function(quaverly_below layer out)
  set(result)
  set(work ${QUAVERLY_${layer}_LINKS})
  while(work)
    list(POP_FRONT work next)
    if(NOT next IN_LIST result)
      list(APPEND result ${next})
      list(APPEND work ${QUAVERLY_${next}_LINKS})
    endif()
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The headers a file of the layer may include; sees: more rooms whose insides it may use.
function(quaverly_visible layer sees out)
  quaverly_below(${layer} below)
  set(result ${QUAVERLY_${layer}_SHOWN} ${QUAVERLY_${layer}_HIDDEN})
  foreach(lower ${below})
    list(APPEND result ${QUAVERLY_${lower}_SHOWN})
  endforeach()
  foreach(room ${QUAVERLY_${layer}_SEES} ${sees})
    list(APPEND result ${QUAVERLY_${room}_HIDDEN})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Why a file of the layer may not include name; "" when it may.
function(quaverly_refusal name layer visible out)
  set(why "")
  if(name MATCHES "(^|/)[.][.]?/")
    set(why "a relative path; spell it folder/name.h")
  elseif(NOT name MATCHES "/")
    set(why "a bare name, found only beside the including file; spell it folder/name.h")
  elseif(NOT name MATCHES "^[a-z0-9_]+/[a-z0-9_]+[.]h$")
    set(why "not spelled folder/name.h")
  elseif(NOT name IN_LIST visible)
    set(why "no layer has it")
    get_property(serves GLOBAL PROPERTY QUAVERLY_SERVES_${name})
    if(serves)
      set(why "it serves the tests of ${serves}, which is not ${layer} nor below it")
    endif()
    foreach(other ${QUAVERLY_LAYERS})
      if(name IN_LIST QUAVERLY_${other}_HIDDEN)
        set(why "private to the room ${other}")
      elseif(name IN_LIST QUAVERLY_${other}_SHOWN)
        set(why "the layer ${other} is not below ${layer}")
      endif()
    endforeach()
  endif()
  set(${out} "${why}" PARENT_SCOPE)
endfunction()

# Checks the includes of files (paths under base) of the layer; sees as for quaverly_visible.
function(quaverly_check_includes base layer sees)
  quaverly_visible(${layer} "${sees}" visible)
  quaverly_below(${layer} below)
  get_filename_component(top ${base} NAME)
  set(faults)
  foreach(file ${ARGN})
    file(STRINGS ${base}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" name "${line}")
      get_property(serves GLOBAL PROPERTY QUAVERLY_SERVES_${name})
      if(serves AND (serves STREQUAL layer OR serves IN_LIST below))
        continue()
      endif()
      # A test header that no support library lists yet is left to the compiler.
      if(NOT serves AND base STREQUAL "${CMAKE_SOURCE_DIR}/tests" AND EXISTS ${base}/${name}
         AND name MATCHES "^[a-z0-9_]+/[a-z0-9_]+[.]h$")
        continue()
      endif()
      quaverly_refusal("${name}" ${layer} "${visible}" why)
      if(why)
        list(APPEND faults "  ${top}/${file}: \"${name}\": ${why}")
      endif()
    endforeach()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY QUAVERLY_INCLUDE_FAULTS ${faults})
endfunction()

# Test headers (paths under tests/) that serve a layer: the tests of that layer and of the
# layers above it may include them.
function(quaverly_test_headers layer)
  foreach(file ${ARGN})
    if(file MATCHES "[.]h$")
      set_property(GLOBAL PROPERTY QUAVERLY_SERVES_${file} ${layer})
    endif()
  endforeach()
endfunction()

function(quaverly_check_layers)
  foreach(layer ${QUAVERLY_LAYERS})
    quaverly_check_includes(${CMAKE_SOURCE_DIR}/src ${layer} "" ${QUAVERLY_${layer}_FILES})
  endforeach()
endfunction()

function(quaverly_report_includes)
  get_property(faults GLOBAL PROPERTY QUAVERLY_INCLUDE_FAULTS)
  if(faults)
    string(REPLACE ";" "\n" text "${faults}")
    message(FATAL_ERROR "Includes that run the wrong way (a file includes folder/name.h of its "
      "own layer and of the layers it links; see ARCHITECTURE.md):\n${text}")
  endif()
endfunction()
