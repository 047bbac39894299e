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

# Extra checks for test code only: bounds checks in libstdc++ and Q_ASSERT in
# Qt's inline code. The test executables and the test support libraries link
# this; the libraries the program ships do not, so the tests run the very
# objects a user's executable is made of. Both defines only turn on checks
# inside inline functions and change no type's layout, so test objects built
# with them link safely against library objects built without them (the
# linker keeps one copy of each inline function, and either copy is right).
# Building the libraries a second time with the checks would double the
# heaviest part of the build; instead the sanitizer configuration, which
# ships nothing, compiles everything with them.
add_library(gleanfold_test_config INTERFACE)
target_compile_definitions(gleanfold_test_config INTERFACE _GLIBCXX_ASSERTIONS QT_FORCE_ASSERTS)

if(GLEANFOLD_SANITIZE)
  target_compile_options(gleanfold_config INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(gleanfold_config INTERFACE -fsanitize=address,undefined)
  target_link_libraries(gleanfold_config INTERFACE gleanfold_test_config)
endif()
