# The payload this build ships, laid out in the build tree exactly as the installer finds it when
# installed: ${ORVANE_PAYLOAD_DIR}/<target path> for every row of the payload target table
# (shared/ledger/payload_targets.h, read here row by row). The programs and the module are copied
# without their debug information, which stays beside the build in ${ORVANE_PAYLOAD_DEBUG_DIR}
# (linked by a debug link, never installed); the texts come from the project's data folder, the
# page's script as the build joined it; ONNX Runtime and its notices from the runtime the setup
# fetched; the models from ORVANE_MODELS_DIR (../shared/models beside the project) when they are
# there at configure time, the gender model made from the grey classifier there by wrapping it into
# the body engine's gender contract (tools/models/make_gender_adapter.py); the scheme key the build
# made, owner-only, when it names no key file of its own. A row whose file the build does not have
# is shipped as "no file" (the depth model: none can be had here).
#
# Sets ORVANE_PAYLOAD_ROWS (the target paths in table order), ORVANE_PAYLOAD_FILES (the staged
# file of each row, or "!" for a row shipped as no file) and the target orvane_payload.

set(ORVANE_MODELS_DIR "${PROJECT_SOURCE_DIR}/../shared/models" CACHE PATH
    "Folder of the face, body and person-box models the installer ships (when present at configure time)")

# The rows of the target table, one `{"<path>", <id>},` a line.
file(STRINGS ${PROJECT_SOURCE_DIR}/native/shared/ledger/payload_targets.h table_lines
     REGEX "^    {\"[^\"]+\", [0-9]+},$")
set(payload_rows "")
foreach(line IN LISTS table_lines)
  string(REGEX REPLACE "^    {\"([^\"]+)\", [0-9]+},$" "\\1" row "${line}")
  list(APPEND payload_rows "${row}")
endforeach()
set_property(DIRECTORY ${PROJECT_SOURCE_DIR}/native/shared/ledger APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/native/shared/ledger/payload_targets.h)
set(ORVANE_PAYLOAD_ROWS ${payload_rows} CACHE INTERNAL "The payload target rows in table order")

# Where each row's file comes from: a program target, a file, or a model file that may be absent.
set(programs_bin64 orvane-prismo orvane-panel-view)
set(programs_data orvane-care orvane-renew)
set(licenses ${PROJECT_SOURCE_DIR}/data/licenses)
set(payload_text_sources
  "data/app/app.js=${ORVANE_PAGE_SCRIPT}"
  "data/QtWebEngine-LICENSE.txt=${licenses}/QtWebEngine-LICENSE.txt"
  "data/JSON-LICENSE.txt=${licenses}/JSON-LICENSE.txt"
  "data/face/YuNet-MIT.txt=${licenses}/YuNet-MIT.txt"
  "data/face/FaceMesh-APACHE2.txt=${licenses}/FaceMesh-APACHE2.txt"
  "data/face/SelfieSegmenter-APACHE2.txt=${licenses}/SelfieSegmenter-APACHE2.txt"
  "data/face/BlazePose-APACHE2.txt=${licenses}/BlazePose-APACHE2.txt"
  "data/face/GenderMiniXception-MIT.txt=${licenses}/GenderMiniXception-MIT.txt"
  "data/face/ONNXRuntime-LICENSE=${licenses}/ONNXRuntime-LICENSE"
  "data/face/ONNXRuntime-ThirdPartyNotices.txt=${ORVANE_ORT_DIR}/ThirdPartyNotices.txt"
  "data/face/NOTICE.txt=${licenses}/face-NOTICE.txt"
  "data/face/libonnxruntime.so.1=${ORVANE_ORT_LIBRARY}")
# Models: the row's file name in the models folder (the small model of the YOLOX family stands in
# for the person-box model the filter names).
set(payload_model_sources
  "data/face/face_detector.onnx=face_detector.onnx"
  "data/face/face_mesh.onnx=face_mesh.onnx"
  "data/face/selfie_multiclass_256.onnx=selfie_multiclass_256.onnx"
  "data/face/depth_anything_v2_small.onnx=depth_anything_v2_small.onnx"
  "data/face/yolox_s.onnx=yolox_nano.onnx"
  "data/face/body_pose_detection.onnx=body_pose_detection.onnx"
  "data/face/body_pose_landmarks_full.onnx=body_pose_landmarks_full.onnx")
# Models made from another model of the folder: the row's source file name there.
set(payload_adapted_sources
  "data/face/gender_model_fp16.onnx=gender_mini_xception.onnx")

function(orvane_payload_lookup list row out)
  set(found "")
  foreach(pair IN LISTS ${list})
    string(FIND "${pair}" "=" at)
    string(SUBSTRING "${pair}" 0 ${at} key)
    if(key STREQUAL row)
      math(EXPR at "${at} + 1")
      string(SUBSTRING "${pair}" ${at} -1 found)
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(payload_files "")
set(staged_outputs "")
set(shipped_models "")
foreach(row IN LISTS payload_rows)
  set(staged ${ORVANE_PAYLOAD_DIR}/${row})
  get_filename_component(staged_dir ${staged} DIRECTORY)
  get_filename_component(name ${row} NAME)
  orvane_payload_lookup(payload_text_sources "${row}" text_source)
  orvane_payload_lookup(payload_model_sources "${row}" model_name)
  orvane_payload_lookup(payload_adapted_sources "${row}" adapted_name)
  if(name IN_LIST programs_bin64 OR name STREQUAL "orvane-prismo.so" OR name IN_LIST programs_data
     OR name STREQUAL "orvane-gauge")
    string(REGEX REPLACE "\\.so$" "" program ${name})
    add_custom_command(OUTPUT ${staged}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${staged_dir} ${ORVANE_PAYLOAD_DEBUG_DIR}
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${program}> ${ORVANE_PAYLOAD_DEBUG_DIR}/${name}.debug
      COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=${ORVANE_PAYLOAD_DEBUG_DIR}/${name}.debug
              $<TARGET_FILE:${program}> ${staged}
      DEPENDS ${program} $<TARGET_FILE:${program}>
      COMMENT "Payload: ${row} without its debug information"
      VERBATIM)
  elseif(row STREQUAL "data/scheme.key")
    # The scheme key this build made (cmake/scheme_key.cmake); none when the build names its own.
    if(NOT ORVANE_BUILD_SCHEME_KEY)
      list(APPEND payload_files "!")
      continue()
    endif()
    add_custom_command(OUTPUT ${staged}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${staged_dir}
      COMMAND install -m 0600 ${ORVANE_BUILD_SCHEME_KEY} ${staged}
      DEPENDS ${ORVANE_BUILD_SCHEME_KEY}
      COMMENT "Payload: ${row}, owner-only"
      VERBATIM)
  elseif(row MATCHES "^data/face/anchor_ruler/")
    # The project's recognition ruler, when the project has it.
    string(REGEX REPLACE "^data/" "" inside ${row})
    set(text_source ${PROJECT_SOURCE_DIR}/data/${inside})
    if(NOT EXISTS ${text_source})
      list(APPEND payload_files "!")
      continue()
    endif()
  elseif(NOT model_name STREQUAL "")
    if(NOT EXISTS ${ORVANE_MODELS_DIR}/${model_name})
      list(APPEND payload_files "!")
      continue()
    endif()
    set(text_source ${ORVANE_MODELS_DIR}/${model_name})
    list(APPEND shipped_models "${name}=${text_source}=${model_name}")
  elseif(NOT adapted_name STREQUAL "")
    set(adapted_source ${ORVANE_MODELS_DIR}/${adapted_name})
    if(NOT EXISTS ${adapted_source})
      list(APPEND payload_files "!")
      continue()
    endif()
    add_custom_command(OUTPUT ${staged}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${staged_dir}
      COMMAND ${ORVANE_PYTHON} ${PROJECT_SOURCE_DIR}/tools/models/make_gender_adapter.py ${adapted_source} ${staged}
      COMMAND chmod 0644 ${staged}
      DEPENDS ${adapted_source} ${PROJECT_SOURCE_DIR}/tools/models/make_gender_adapter.py
      COMMENT "Payload: ${row} made from ${adapted_name}"
      VERBATIM)
    list(APPEND shipped_models "${name}=${staged}=${adapted_name}")
  elseif(text_source STREQUAL "" AND row MATCHES "^data/")
    string(REGEX REPLACE "^data/" "" inside ${row})
    set(text_source ${PROJECT_SOURCE_DIR}/data/${inside})
  endif()
  if(row STREQUAL "data/face/source-lock.json")
    set(source_lock ${staged})
  elseif(NOT text_source STREQUAL "")
    add_custom_command(OUTPUT ${staged}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${staged_dir}
      COMMAND install -m 0644 ${text_source} ${staged}
      DEPENDS ${text_source}
      COMMENT "Payload: ${row}"
      VERBATIM)
  endif()
  list(APPEND payload_files ${staged})
  list(APPEND staged_outputs ${staged})
endforeach()

# The model sources and sizes, made from the models this payload carries.
list(JOIN shipped_models "|" shipped_argument)
set(shipped_files ${shipped_models})
list(TRANSFORM shipped_files REPLACE "^[^=]*=(.*)=[^=]*$" "\\1")
add_custom_command(OUTPUT ${source_lock}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${source_lock} -DMODELS=${shipped_argument}
          -P ${PROJECT_SOURCE_DIR}/native/shared/release/write_source_lock.cmake
  DEPENDS ${shipped_files} ${PROJECT_SOURCE_DIR}/native/shared/release/write_source_lock.cmake
  COMMENT "Payload: data/face/source-lock.json"
  VERBATIM)

set(ORVANE_PAYLOAD_FILES ${payload_files} CACHE INTERNAL "The staged file of each payload row, or ! for none")
add_custom_target(orvane_payload ALL DEPENDS ${staged_outputs})
add_dependencies(orvane_payload orvane_page)
