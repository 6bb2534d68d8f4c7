# The plug-in's data folder as the build lays it out, ${ORVANE_MODULE_DATA_DIR}: what the project's
# data folder holds, the scheme key the build made (when it names none; cmake/scheme_key.cmake),
# and the panel page in app/ with the script the build joins from its sections
# (data/app/script/NN-name.js, in order; see join_page_script.cmake). Tests, benchmarks and the
# payload take the page from here.
#
# Sets ORVANE_MODULE_DATA_DIR, ORVANE_PAGE_SCRIPT (the joined app.js) and the target orvane_page.

set(ORVANE_MODULE_DATA_DIR ${PROJECT_BINARY_DIR}/data)
set(page_sections ${PROJECT_SOURCE_DIR}/data/app/script)
set(page_folder ${ORVANE_MODULE_DATA_DIR}/app)
set(ORVANE_PAGE_SCRIPT ${page_folder}/app.js)

# Folders are linked; files are copied (the plug-in opens some of its files without following a
# link), each again whenever it changes.
file(MAKE_DIRECTORY ${page_folder})
file(GLOB data_entries RELATIVE ${PROJECT_SOURCE_DIR}/data CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/*)
set(module_data_files "")
foreach(entry IN LISTS data_entries)
  if(entry STREQUAL "app")
    continue()
  elseif(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/data/${entry})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/data/${entry} ${ORVANE_MODULE_DATA_DIR}/${entry} SYMBOLIC)
  else()
    list(APPEND module_data_files ${entry})
  endif()
endforeach()
list(APPEND module_data_files app/index.html)
set(module_data_copies "")
foreach(entry IN LISTS module_data_files)
  add_custom_command(OUTPUT ${ORVANE_MODULE_DATA_DIR}/${entry}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/data/${entry} ${ORVANE_MODULE_DATA_DIR}/${entry}
    DEPENDS ${PROJECT_SOURCE_DIR}/data/${entry}
    COMMENT "Module data: ${entry}"
    VERBATIM)
  list(APPEND module_data_copies ${ORVANE_MODULE_DATA_DIR}/${entry})
endforeach()

# The scheme key this build made (cmake/scheme_key.cmake), owner-only as the installer puts it.
if(ORVANE_BUILD_SCHEME_KEY)
  add_custom_command(OUTPUT ${ORVANE_MODULE_DATA_DIR}/scheme.key
    COMMAND install -m 0600 ${ORVANE_BUILD_SCHEME_KEY} ${ORVANE_MODULE_DATA_DIR}/scheme.key
    DEPENDS ${ORVANE_BUILD_SCHEME_KEY}
    COMMENT "Module data: scheme.key"
    VERBATIM)
  list(APPEND module_data_copies ${ORVANE_MODULE_DATA_DIR}/scheme.key)
endif()

file(GLOB page_section_files CONFIGURE_DEPENDS ${page_sections}/*)
# Where Node.js is there, the joined script must at least parse.
find_program(NODE_EXECUTABLE node)
set(page_node "")
if(NODE_EXECUTABLE)
  set(page_node -DNODE=${NODE_EXECUTABLE})
endif()
add_custom_command(OUTPUT ${ORVANE_PAGE_SCRIPT}
  COMMAND ${CMAKE_COMMAND} -DSECTIONS=${page_sections} -DOUTPUT=${ORVANE_PAGE_SCRIPT} ${page_node}
          -P ${PROJECT_SOURCE_DIR}/cmake/join_page_script.cmake
  DEPENDS ${page_section_files} ${PROJECT_SOURCE_DIR}/cmake/join_page_script.cmake
  COMMENT "Panel page: app.js joined from its sections"
  VERBATIM)
add_custom_target(orvane_page ALL DEPENDS ${ORVANE_PAGE_SCRIPT} ${module_data_copies})
