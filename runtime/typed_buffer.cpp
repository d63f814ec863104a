// runtime/typed_buffer.cpp: the scratch value of typed buffers and the text element writer.
#include "runtime/typed_buffer.h"

TypedBuffer::TypedBuffer() { value_set_released(&scratch); }

TypedBuffer::~TypedBuffer() { value_clear(&scratch); }

int32_t buffer_write_string(TypedBuffer* buffer, const char* text)
{
    value_set_string(&buffer->scratch, text ? text : "");
    const int32_t answer = buffer->write_typed(BUFFER_STRING, &buffer->scratch);
    value_clear(&buffer->scratch);
    return answer;
}
