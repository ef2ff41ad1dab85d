/* Stands in for onnxruntime in the runtime-loading tests. */
int corvanel_runtime_stub(void) { return 0; }
