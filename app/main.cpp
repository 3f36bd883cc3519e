// The entry point: the command line, the report job, and the writer that the options choose.
int main() { return 0; }
