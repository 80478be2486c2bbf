// SPDX-License-Identifier: MIT
/* The floor for the whole-program comparison: a minimal statically linked C program that writes
 * the same five records as nodepart, with one write each. It reads the local time once, with
 * localtime_r and strftime, and splices it between each record's fixed head and tail. */
#include <string.h>
#include <time.h>
#include <unistd.h>

static const char* const records[] = {
    "{\"level\":\"error\",\"error\":\"partition exists\",\"time\":\"%s\",\"message\":\"something "
    "went wrong...\"}\n",
    "{\"level\":\"error\",\"error\":\"node exists: "
    "nid0001\",\"time\":\"%s\",\"message\":\"something went wrong...\"}\n",
    "{\"level\":\"info\",\"manager.partitions\":[{\"ID\":\"test1\",\"Members\":[\"nid0003\","
    "\"nid0001\"]},{\"ID\":\"test2\",\"Members\":[\"nid0002\"]}],\"time\":\"%s\",\"message\":"
    "\"partition manager\"}\n",
    "{\"level\":\"info\",\"group\":{\"Name\":\"group1\",\"Labels\":[\"nid0001\",\"nid0002\","
    "\"hello\"]},\"found node IDs in manager\":\"[\\\"nid0001\\\",\\\"nid0002\\\"]\",\"partitions "
    "containing found "
    "nodes\":\"[\\\"test1\\\",\\\"test2\\\"]\",\"time\":\"%s\",\"message\":\"group 1\"}\n",
    "{\"level\":\"info\",\"group\":{\"Name\":\"group2\",\"Labels\":[\"nid0001\",\"nid0003\","
    "\"world\"]},\"found node IDs in manager\":\"[\\\"nid0001\\\",\\\"nid0003\\\"]\",\"partitions "
    "containing found nodes\":\"[\\\"test1\\\"]\",\"time\":\"%s\",\"message\":\"group 2\"}\n",
};

int main(void) {
  const time_t now = time(NULL);
  struct tm local;
  char stamp[40];
  if (localtime_r(&now, &local) == NULL) return 0;
  size_t n = strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  /* The offset in whole minutes, to the nearest, a half minute down, as the program writes it;
   * an offset of a day or more is written as UTC. */
  const long seconds = local.tm_gmtoff;
  long minutes = ((seconds < 0 ? -seconds : seconds) + 29) / 60;
  if (minutes >= 24 * 60) minutes = 0;
  const long offset = seconds < 0 ? -minutes : minutes;
  if (offset == 0) {
    stamp[n++] = 'Z';
    stamp[n] = '\0';
  } else {
    stamp[n++] = offset < 0 ? '-' : '+';
    stamp[n++] = (char)('0' + minutes / 600 % 10);
    stamp[n++] = (char)('0' + minutes / 60 % 10);
    stamp[n++] = ':';
    stamp[n++] = (char)('0' + minutes % 60 / 10);
    stamp[n++] = (char)('0' + minutes % 10);
    stamp[n] = '\0';
  }
  const size_t stampLength = strlen(stamp);
  for (size_t i = 0; i < sizeof records / sizeof records[0]; ++i) {
    char line[1024];
    const char* const slot = strstr(records[i], "%s");
    const size_t head = (size_t)(slot - records[i]);
    const size_t tail = strlen(slot + 2);
    memcpy(line, records[i], head);
    memcpy(line + head, stamp, stampLength);
    memcpy(line + head + stampLength, slot + 2, tail);
    if (write(2, line, head + stampLength + tail) < 0) continue;
  }
  return 0;
}
