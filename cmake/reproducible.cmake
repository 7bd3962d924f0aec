# Reproducible Windows binaries: two builds of the same sources, in any folders, give the same
# bytes. The MinGW-w64 linker stamps the link time into the PE header unless told not to, and
# the compiler writes source and build paths wherever __FILE__ or debug information needs them.
add_link_options(-Wl,--no-insert-timestamp)
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=." "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
