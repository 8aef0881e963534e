// A plain shared library where a module should be: it exports no GetPluginFactory.
extern "C" __attribute__((visibility("default"))) int kv_test_plain_function() { return 1; }
