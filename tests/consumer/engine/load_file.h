/* Reads a whole file into a malloc'd block (at least 1 byte); NULL when it
 * cannot be read. Shared by the C consumers. */
#ifndef OMBREL_CONSUMER_LOAD_FILE_H
#define OMBREL_CONSUMER_LOAD_FILE_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

static uint8_t* load_file(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  uint8_t* data;
  long n;
  if (!f) return NULL;
  fseek(f, 0, SEEK_END);
  n = ftell(f);
  fseek(f, 0, SEEK_SET);
  data = malloc(n > 0 ? (size_t)n : 1);
  if (data && n > 0 && fread(data, 1, (size_t)n, f) != (size_t)n) {
    free(data);
    data = NULL;
  }
  fclose(f);
  *size = n > 0 ? (size_t)n : 0;
  return data;
}

#endif
