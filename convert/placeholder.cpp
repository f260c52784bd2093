// Takes no arguments, returns nothing, and has an empty body, so calling it does nothing.
void convert_placeholder() {}
