# Warning and source-charset flags for every target of the tree.
if(MSVC)
  # Sources are UTF-8 without a BOM; /utf-8 reads them (and writes literals) as UTF-8.
  add_compile_options(/W4 /utf-8 /permissive- /Zc:__cplusplus)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra -Wno-unused-parameter)
endif()
