# Each class of the toolkit registers itself in its own file (ClassRegistration.h). A file of a
# static library is linked only when something refers to it, and a class only a layout names
# (the saving screen's activity wheel) has nobody to; so the build writes one file that refers
# to every class's registration, registerUIClasses() in it, which layout loading calls. A new
# class adds its own two files and nothing else: the list is made from the sources at each
# build, in the build tree.
#
# Included by the top-level CMakeLists.txt after snapora_ui is made; run with -P to write the file.

if(CMAKE_SCRIPT_MODE_FILE)
  # cmake -DSOURCE_DIR=platform/ui -DOUTPUT=file.cpp -P ClassFiles.cmake
  file(GLOB_RECURSE _sources "${SOURCE_DIR}/*.cpp")
  set(_classes "")
  foreach(_source IN LISTS _sources)
    file(STRINGS "${_source}" _lines REGEX "ClassRegistration<[A-Za-z_][A-Za-z0-9_]*>::entry")
    foreach(_line IN LISTS _lines)
      string(REGEX MATCH "ClassRegistration<([A-Za-z_][A-Za-z0-9_]*)>::entry" _ "${_line}")
      list(APPEND _classes "${CMAKE_MATCH_1}")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES _classes)
  list(SORT _classes)
  set(_text "// Written by platform/ui/ClassFiles.cmake from the toolkit's sources.\n\n")
  string(APPEND _text "#include \"platform/ui/ClassRegistration.h\"\n\n")
  foreach(_class IN LISTS _classes)
    string(APPEND _text "class ${_class};\n")
  endforeach()
  string(APPEND _text "\nnamespace platform {\n\n")
  foreach(_class IN LISTS _classes)
    string(APPEND _text "template <>\nconst ClassRegistration<${_class}> ClassRegistration<${_class}>::entry;\n")
  endforeach()
  string(APPEND _text "\nextern const void* const kToolkitClassRegistrations[];\n")
  string(APPEND _text "const void* const kToolkitClassRegistrations[] = {\n")
  foreach(_class IN LISTS _classes)
    string(APPEND _text "    &ClassRegistration<${_class}>::entry,\n")
  endforeach()
  string(APPEND _text "    nullptr};\n\nvoid registerUIClasses() {}\n\n}  // namespace platform\n")
  # Rewritten only when the list changes, so nothing recompiles for an edit elsewhere.
  file(WRITE "${OUTPUT}.new" "${_text}")
  file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.new")
  return()
endif()

file(GLOB_RECURSE _ui_class_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/platform/ui/*.cpp")
set(_ui_class_file "${CMAKE_BINARY_DIR}/generated/platform/ui/ToolkitClasses.cpp")
add_custom_command(
  OUTPUT "${_ui_class_file}"
  COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${CMAKE_SOURCE_DIR}/platform/ui"
          "-DOUTPUT=${_ui_class_file}"
          -P "${CMAKE_CURRENT_LIST_FILE}"
  DEPENDS ${_ui_class_sources} "${CMAKE_CURRENT_LIST_FILE}"
  COMMENT "Listing the toolkit's classes"
  VERBATIM)
target_sources(snapora_ui PRIVATE "${_ui_class_file}")
