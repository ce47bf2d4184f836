# The Windows build (included from the top CMakeLists.txt when WIN32).
