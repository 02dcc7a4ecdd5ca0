# The application's fonts in the data folder's "fonts/" (KV_FONT_DIR), under the names the text context
# opens: the sans family (Roboto from fonts-roboto-unhinted), the CJK collections (fonts-noto-cjk) and the two
# icon fonts, which tools/icon-font builds from the Material Icons of fonts-material-design-icons-iconfont.
# Every output depends only on its inputs, so a build regenerates nothing once they exist.
set(KV_PYTHON3 /usr/bin/python3 CACHE FILEPATH "Python interpreter for build-time generators")
set(KV_FONT_DIR ${CMAKE_BINARY_DIR}/data/fonts)
set(KV_ROBOTO_DIR /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF CACHE PATH "Folder of the Roboto TTF files")
set(KV_NOTO_CJK_DIR /usr/share/fonts/opentype/noto CACHE PATH "Folder of the Noto Sans CJK collections")
set(KV_MATERIAL_ICONS_TTF /usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf
    CACHE FILEPATH "Material Icons font")
set(KV_MATERIAL_ICONS_NAMES /usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss
    CACHE FILEPATH "Material Icons names and code points")

function(kv_add_fonts target)
  set(outputs "")
  # (output name, source file)
  set(copies
      noto-sans-cjk-regular.ttc ${KV_NOTO_CJK_DIR}/NotoSansCJK-Regular.ttc
      noto-sans-cjk-bold.ttc ${KV_NOTO_CJK_DIR}/NotoSansCJK-Bold.ttc
      LICENSE-VarnethSans.txt /usr/share/doc/fonts-roboto-unhinted/copyright
      LICENSE-noto-sans-cjk.txt /usr/share/doc/fonts-noto-cjk/copyright
      LICENSE-icons.txt /usr/share/doc/fonts-material-design-icons-iconfont/copyright)
  while(copies)
    list(POP_FRONT copies name source)
    add_custom_command(
      OUTPUT ${KV_FONT_DIR}/${name}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${KV_FONT_DIR}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${KV_FONT_DIR}/${name}
      DEPENDS ${source}
      VERBATIM)
    list(APPEND outputs ${KV_FONT_DIR}/${name})
  endwhile()

  # The sans family kerns through OpenType positioning: a 'kern' table generated from it lets the text
  # stash, which reads 'kern' tables through FreeType, kern the same pairs.
  set(kerner ${PROJECT_SOURCE_DIR}/tools/font-kern/add_kern_table.py)
  set(kerned
      VarnethSans-Light.ttf ${KV_ROBOTO_DIR}/Roboto-Light.ttf
      VarnethSans-Regular.ttf ${KV_ROBOTO_DIR}/Roboto-Regular.ttf
      VarnethSans-RegularItalic.ttf ${KV_ROBOTO_DIR}/Roboto-Italic.ttf
      VarnethSans-Medium.ttf ${KV_ROBOTO_DIR}/Roboto-Medium.ttf
      VarnethSans-Bold.ttf ${KV_ROBOTO_DIR}/Roboto-Bold.ttf)
  while(kerned)
    list(POP_FRONT kerned name source)
    add_custom_command(
      OUTPUT ${KV_FONT_DIR}/${name}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${KV_FONT_DIR}
      COMMAND ${KV_PYTHON3} ${kerner} --source ${source} --output ${KV_FONT_DIR}/${name}
      DEPENDS ${kerner} ${source}
      COMMENT "Adding pair kerning to ${name}"
      VERBATIM)
    list(APPEND outputs ${KV_FONT_DIR}/${name})
  endwhile()

  set(builder ${PROJECT_SOURCE_DIR}/tools/icon-font/build_icon_font.py)
  set(table ${PROJECT_SOURCE_DIR}/tools/icon-font/icon_table.tsv)
  set(extra ${PROJECT_SOURCE_DIR}/tools/icon-font/extra_glyphs.tsv)
  foreach(icon_font "varneth-icon.ttf;varneth-icons" "varneth-mo-icons.ttf;varneth-mo-icons")
    list(GET icon_font 0 file)
    list(GET icon_font 1 family)
    add_custom_command(
      OUTPUT ${KV_FONT_DIR}/${file}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${KV_FONT_DIR}
      COMMAND ${KV_PYTHON3} ${builder} --table ${table} --extra ${extra} --source ${KV_MATERIAL_ICONS_TTF}
              --source-names ${KV_MATERIAL_ICONS_NAMES} --family ${family} --output ${KV_FONT_DIR}/${file}
      DEPENDS ${builder} ${table} ${extra} ${KV_MATERIAL_ICONS_TTF} ${KV_MATERIAL_ICONS_NAMES}
      COMMENT "Building the icon font ${file}"
      VERBATIM)
    list(APPEND outputs ${KV_FONT_DIR}/${file})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
