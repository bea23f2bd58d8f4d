# Builds the skin archive (resource ZIPRES 113) and the program icon from
# skin/*.xml and the artwork that tools/skin_art.py draws.
set(KTS_SKIN_DIR ${CMAKE_BINARY_DIR}/skin)
set(KTS_SKIN_ZIP ${CMAKE_BINARY_DIR}/skin.zip)
set(KTS_APP_ICON ${CMAKE_BINARY_DIR}/kts.ico)
file(GLOB KTS_SKIN_XML CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/skin/*.xml)

add_custom_command(
  OUTPUT ${KTS_SKIN_DIR}/.art ${KTS_APP_ICON}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/skin_art.py ${KTS_SKIN_DIR} ${KTS_APP_ICON}
  COMMAND ${CMAKE_COMMAND} -E touch ${KTS_SKIN_DIR}/.art
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/skin_art.py
  COMMENT "Drawing the skin artwork")
add_custom_command(
  OUTPUT ${KTS_SKIN_ZIP}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/make_skin_zip.py ${KTS_SKIN_ZIP}
    ${KTS_SKIN_XML} --images ${KTS_SKIN_DIR}
  DEPENDS ${KTS_SKIN_DIR}/.art ${KTS_SKIN_XML} ${CMAKE_SOURCE_DIR}/tools/make_skin_zip.py
  COMMENT "Packing the skin archive")
add_custom_target(kts_skin_zip DEPENDS ${KTS_SKIN_ZIP} ${KTS_APP_ICON})
