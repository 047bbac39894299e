# Everything that every target of the project shares: language level,
# warnings and Qt defines.
add_library(gleanfold_config INTERFACE)
target_compile_features(gleanfold_config INTERFACE cxx_std_20)
target_compile_options(gleanfold_config INTERFACE -Wall -Wextra)
target_compile_definitions(gleanfold_config INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_URL_CAST_FROM_STRING
  QT_USE_QSTRINGBUILDER
  QT_DISABLE_DEPRECATED_BEFORE=0x060400
  GLEANFOLD_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  GLEANFOLD_VERSION_MINOR=${PROJECT_VERSION_MINOR})
if(GLEANFOLD_TESTS)
  target_compile_definitions(gleanfold_config INTERFACE _GLIBCXX_ASSERTIONS QT_FORCE_ASSERTS)
endif()
if(GLEANFOLD_SANITIZE)
  target_compile_options(gleanfold_config INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(gleanfold_config INTERFACE -fsanitize=address,undefined)
endif()
