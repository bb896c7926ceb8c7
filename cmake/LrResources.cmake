# Resources embedded in a library at build time.
#
# lr_add_resources(<target>
#                  [STRINGS <table.txt>...]
#                  [RESOURCE <TYPE> <NAME> <file>]...)
#
# Turns the string tables and files into a generated source with the bytes
# and a table, compiles it into <target> and links <target> with lrresrt.
# The table registers itself under the library's module handle when the
# library is loaded and withdraws when it is unloaded, so the library must
# define its anchor once with LR_DEFINE_MODULE_ANCHOR() (com/dl.h).
#
# String tables hold lines `101 "True"` (UTF-8; see
# platform/res/tools/embed_resources.py for the format). A TYPE or NAME of
# digits is a number; BITMAP, DIALOG, RCDATA, VERSION and HTML are the
# numbered types; any other TYPE or NAME is matched regardless of case.
# Relative paths are taken from the calling folder. One call per target.
#
# A dialog is a text file of the format in platform/res/include/res/dialog.h,
# embedded as type DIALOG by number and found by CDialogImpl<T> (T::IDD)
# among the resources of the library it is told (SetResourceModule), by
# default those of the library that holds T.
#
# A version block is a text file of the format in
# platform/res/include/res/version.h, embedded as type VERSION number 1 and
# read by LoadVersionInfo.
#
# Example:
#   lr_add_resources(lruiw32
#     STRINGS strings.txt
#     RESOURCE BITMAP COLUMNSTATE res/columnstate.bmp
#     RESOURCE XML FUNCS.XML xml/FUNCS.XML
#     RESOURCE DIALOG 331 res/retrieve.dlg)

function(lr_add_resources target)
  get_property(done TARGET ${target} PROPERTY LR_RESOURCES_ADDED)
  if(done)
    message(FATAL_ERROR "lr_add_resources: ${target} has its resources already")
  endif()
  set_property(TARGET ${target} PROPERTY LR_RESOURCES_ADDED TRUE)

  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../platform/res/tools/embed_resources.py)
  get_filename_component(script ${script} ABSOLUTE)
  set(args)
  set(inputs)
  set(mode)
  set(pending)
  foreach(arg IN LISTS ARGN)
    if(arg STREQUAL "STRINGS" OR arg STREQUAL "RESOURCE")
      if(pending)
        message(FATAL_ERROR "lr_add_resources(${target}): RESOURCE takes <TYPE> <NAME> <file>")
      endif()
      set(mode ${arg})
      if(mode STREQUAL "RESOURCE")
        set(pending 3)
      endif()
      continue()
    endif()
    if(mode STREQUAL "STRINGS")
      get_filename_component(file ${arg} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      list(APPEND args --strings ${file})
      list(APPEND inputs ${file})
    elseif(mode STREQUAL "RESOURCE" AND pending)
      if(pending EQUAL 3)
        list(APPEND args --resource ${arg})
      elseif(pending EQUAL 2)
        list(APPEND args ${arg})
      else()
        get_filename_component(file ${arg} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        list(APPEND args ${file})
        list(APPEND inputs ${file})
      endif()
      math(EXPR pending "${pending} - 1")
      if(pending EQUAL 0)
        set(pending)
      endif()
    else()
      message(FATAL_ERROR "lr_add_resources(${target}): unexpected argument '${arg}'")
    endif()
  endforeach()
  if(pending)
    message(FATAL_ERROR "lr_add_resources(${target}): RESOURCE takes <TYPE> <NAME> <file>")
  endif()

  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${Python3_EXECUTABLE} ${script} --output ${out} ${args}
    DEPENDS ${script} ${inputs}
    COMMENT "Embedding the resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  target_link_libraries(${target} PRIVATE lrresrt)
endfunction()
