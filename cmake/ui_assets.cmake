# The embedded pages: builds ui/ with npm, compresses the built folder into a
# generated C++ source with tools/embed_assets, and compiles that source with
# src/shell/asset_table.cpp into the static library pairsweep_assets. Nothing
# else depends on the page build, so other targets build without it.
#
# Sets PAIRSWEEP_UI_DIST_DIR, the built page folder that the table holds.
# -DPAIRSWEEP_UI_DIST=/path embeds a prebuilt folder instead and skips npm.

set(PAIRSWEEP_UI_DIST "" CACHE PATH "Prebuilt page folder to embed; empty builds ui/ with npm")

cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH pairsweep_repo_dir)
set(pairsweep_ui_dir ${pairsweep_repo_dir}/ui)

find_package(PkgConfig REQUIRED)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

add_executable(embed_assets ${pairsweep_repo_dir}/tools/embed_assets/embed_assets.cpp)
target_include_directories(embed_assets PRIVATE ${pairsweep_repo_dir}/src)
target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLI)
pkg_check_modules(PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
add_executable(render_picture ${pairsweep_repo_dir}/tools/render_picture/render_picture.cpp)
target_link_libraries(render_picture PRIVATE PkgConfig::PIXBUF)
# The tools run during the build: sanitizer runtimes (TSan's cannot map its
# shadow under full address randomisation) must not stop them.
foreach(tool embed_assets render_picture)
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(tool_options ${tool} ${property})
    if(tool_options)
      list(FILTER tool_options EXCLUDE REGEX "sanitize")
      set_property(TARGET ${tool} PROPERTY ${property} ${tool_options})
    endif()
  endforeach()
endforeach()

if(PAIRSWEEP_UI_DIST)
  set(PAIRSWEEP_UI_DIST_DIR ${PAIRSWEEP_UI_DIST})
  set(table_globs ${PAIRSWEEP_UI_DIST_DIR}/*)
else()
  set(PAIRSWEEP_UI_DIST_DIR ${CMAKE_BINARY_DIR}/ui-dist)
  set(table_globs ${pairsweep_ui_dir}/src/* ${pairsweep_ui_dir}/public/*)
endif()
file(GLOB_RECURSE table_files CONFIGURE_DEPENDS ${table_globs})
list(FILTER table_files EXCLUDE REGEX "\\.test\\.tsx?$")
# A file that only disappears changes no timestamp; this list changes when one does.
set(table_file_list ${CMAKE_BINARY_DIR}/ui-inputs.txt)
file(CONFIGURE OUTPUT ${table_file_list} CONTENT "${table_files}")
set(table_inputs ${table_file_list} ${table_files})

if(NOT PAIRSWEEP_UI_DIST)
  find_program(NPM_EXECUTABLE npm REQUIRED)

  # The stamp lives in node_modules, so deleting that folder installs again.
  set(npm_ci_stamp ${pairsweep_ui_dir}/node_modules/.pairsweep-npm-ci.stamp)
  add_custom_command(
    OUTPUT ${npm_ci_stamp}
    COMMAND ${NPM_EXECUTABLE} ci --no-audit --no-fund
    COMMAND ${CMAKE_COMMAND} -E touch ${npm_ci_stamp}
    DEPENDS ${pairsweep_ui_dir}/package.json ${pairsweep_ui_dir}/package-lock.json
    WORKING_DIRECTORY ${pairsweep_ui_dir}
    COMMENT "Installing the page build's npm packages"
    VERBATIM)

  set(ui_build_stamp ${CMAKE_BINARY_DIR}/ui-dist.stamp)
  add_custom_command(
    OUTPUT ${ui_build_stamp}
    COMMAND ${NPM_EXECUTABLE} run build -- --outDir ${PAIRSWEEP_UI_DIST_DIR} --emptyOutDir
    COMMAND ${CMAKE_COMMAND} -E touch ${ui_build_stamp}
    DEPENDS ${npm_ci_stamp} ${table_inputs}
      ${pairsweep_ui_dir}/index.html ${pairsweep_ui_dir}/splashscreen.html ${pairsweep_ui_dir}/pdf-preview.html
      ${pairsweep_ui_dir}/vite.config.ts ${pairsweep_ui_dir}/tsconfig.json
      ${pairsweep_repo_dir}/src/config/shared_constants.json
    WORKING_DIRECTORY ${pairsweep_ui_dir}
    COMMENT "Building the pages into ${PAIRSWEEP_UI_DIST_DIR}"
    VERBATIM)
  set(table_inputs ${ui_build_stamp})
endif()

set(asset_table_source ${CMAKE_BINARY_DIR}/generated/asset_table_data.cpp)
add_custom_command(
  OUTPUT ${asset_table_source}
  COMMAND embed_assets ${PAIRSWEEP_UI_DIST_DIR} ${asset_table_source}
  DEPENDS embed_assets ${table_inputs}
  COMMENT "Embedding the pages of ${PAIRSWEEP_UI_DIST_DIR}"
  VERBATIM)

# The splash artwork as native pixels, for the splash window's first frame.
set(splash_picture_source ${CMAKE_BINARY_DIR}/generated/splash_picture.cpp)
add_custom_command(
  OUTPUT ${splash_picture_source}
  COMMAND render_picture ${pairsweep_ui_dir}/public/splash.svg 400 225 ${splash_picture_source}
  DEPENDS render_picture ${pairsweep_ui_dir}/public/splash.svg
  COMMENT "Rendering the splash artwork"
  VERBATIM)

add_library(pairsweep_assets STATIC ${pairsweep_repo_dir}/src/shell/asset_table.cpp ${asset_table_source}
  ${splash_picture_source})
target_include_directories(pairsweep_assets PUBLIC ${pairsweep_repo_dir}/src)
target_link_libraries(pairsweep_assets PRIVATE PkgConfig::BROTLI)
