// The request table over unordered pairs of request ids, and its hello callback.
#include "QelcuRequestTable.h"

#include <ZyFoundation/ZyLog.h>

#include <climits>
#include <cstdint>
#include <mutex>

#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "QelcInteractions.h"
#include "QelcModelPair.h"

// A block of records, allocated at once and never moved; the table's index points into it.
struct alignas(QelcRequest) QelcuRequestBlock {
  QelcuRequestBlock* next;  // older block
  int count;
  QelcRequest* records() { return reinterpret_cast<QelcRequest*>(this + 1); }
};

QelcuRequestTable* gQelcuRequestTable = nullptr;

namespace {

// The table is set up, grown, filled and replaced on one thread while worlds on other threads
// greet pairs from it: every change and every lookup of the global table holds this lock. The
// records never move, so a pair keeps reading its request without it. Recursive, because the
// public functions call one another (a copy-out looks the record up).
std::recursive_mutex gTableMutex;
using TableLock = std::lock_guard<std::recursive_mutex>;

// Pairs of a table of n ids.
int64_t pairCount(int64_t n) { return n * (n + 1) / 2; }

// The packed index of (i, j), i <= j, in a table of n ids.
int64_t packedIndex(int64_t n, int64_t i, int64_t j) { return n * i + j - i * (i + 1) / 2; }

// The pair count must fit an int.
bool idCountFits(int n) { return pairCount(n) <= INT_MAX; }

// A block of count copies of the template; null (logged) when it cannot be had.
QelcuRequestBlock* makeBlock(int64_t count, const QelcRequest* requestTemplate) {
  void* memory = QelMemoryAPI->create(sizeof(QelcuRequestBlock) + sizeof(QelcRequest) * static_cast<size_t>(count));
  if (!memory) return nullptr;
  auto* block = static_cast<QelcuRequestBlock*>(memory);
  block->next = nullptr;
  block->count = static_cast<int>(count);
  for (int64_t k = 0; k < count; ++k) block->records()[k] = *requestTemplate;
  return block;
}

QelcRequest** makeIndex(int64_t pairs) {
  // One slot at least, so that a table of no ids still has an index of its own.
  const size_t slots = static_cast<size_t>(pairs > 0 ? pairs : 1);
  return static_cast<QelcRequest**>(QelMemoryAPI->create(sizeof(QelcRequest*) * slots));
}

void freeTable(QelcuRequestTable* table) {
  for (QelcuRequestBlock* block = table->blocks; block;) {
    QelcuRequestBlock* next = block->next;
    QelMemoryAPI->destroy(block);
    block = next;
  }
  QelMemoryAPI->destroy(table->requests);
  QelMemoryAPI->destroy(table);
}

// The record of (i, j) in table; the default request for an id at or beyond its count.
QelcRequest* lookup(const QelcuRequestTable* table, int i, int j) {
  if (!table || i >= table->count || j >= table->count) return QelcGetDefaultRequestPtr();
  if (i > j) {
    const int t = i;
    i = j;
    j = t;
  }
  return table->requests[packedIndex(table->count, i, j)];
}

// An installed callback follows the global table, so that it never reads a freed one. Called
// under the table's lock, so no table change comes between the check and the set.
void repointCallback() {
  if (QelcGetHelloCallback() == &QelcuHelloRequestTableCB) {
    if (gQelcuRequestTable)
      QelcSetHelloCallback(&QelcuHelloRequestTableCB, gQelcuRequestTable);
    else
      QelcSetHelloCallback(nullptr, nullptr);
  }
}

}  // namespace

QelcuRequestTable* QelcuRequestTableInit(int N, const QelcRequest* requestTemplate) {
  QEL_REFUSE_NULL(requestTemplate, nullptr, "Template");
  QEL_REFUSE_IF(N < 0 || !idCountFits(N), nullptr, "The id count %d cannot be served.\n", N);
  const int64_t pairs = pairCount(N);
  TableLock lock(gTableMutex);
  auto* table = static_cast<QelcuRequestTable*>(QelMemoryAPI->create(sizeof(QelcuRequestTable)));
  QelcRequest** index = nullptr;
  QelcuRequestBlock* block = nullptr;
  if (table) index = makeIndex(pairs);
  if (index) block = makeBlock(pairs, requestTemplate);
  if (!block) {
    QelMemoryAPI->destroy(index);
    QelMemoryAPI->destroy(table);
    Zy::LogError("QelcuRequestTableInit: cannot allocate a table of %d ids.\n", N);
    return nullptr;
  }
  table->flags = 0;
  table->count = N;
  table->requests = index;
  table->blocks = block;
  for (int64_t k = 0; k < pairs; ++k) index[k] = block->records() + k;
  if (QelcuRequestTable* old = gQelcuRequestTable) {
    // Pairs greeted from the old table still point into its records: those join the new table's
    // storage and go at QelcuRequestTableTerm; only the old index and record go now.
    block->next = old->blocks;
    old->blocks = nullptr;
    freeTable(old);
  }
  gQelcuRequestTable = table;
  repointCallback();
  return table;
}

// The new pairs get records of a block of their own; the old records stay where they are, and
// only the index is rebuilt for the new packing.
int QelcuRequestTableResize(int N, const QelcRequest* requestTemplate) {
  TableLock lock(gTableMutex);
  QelcuRequestTable* table = gQelcuRequestTable;
  QEL_REFUSE_IF(!table, 0, "No request table.\n");
  QEL_REFUSE_NULL(requestTemplate, 0, "Template");
  QEL_REFUSE_IF(!idCountFits(N), 0, "The id count %d cannot be served.\n", N);
  if (N <= table->count) return 1;
  const int oldN = table->count;
  const int64_t pairs = pairCount(N);
  QelcRequest** index = makeIndex(pairs);
  QelcuRequestBlock* block = index ? makeBlock(pairs - pairCount(oldN), requestTemplate) : nullptr;
  if (!block) {
    QelMemoryAPI->destroy(index);
    Zy::LogError("QelcuRequestTableResize: cannot grow the table to %d ids; it keeps %d.\n", N, oldN);
    return 0;
  }
  QelcRequest* fresh = block->records();
  for (int64_t i = 0; i < N; ++i)
    for (int64_t j = i; j < N; ++j)
      index[packedIndex(N, i, j)] = j < oldN ? table->requests[packedIndex(oldN, i, j)] : fresh++;
  QelMemoryAPI->destroy(table->requests);
  table->requests = index;
  table->count = N;
  block->next = table->blocks;
  table->blocks = block;
  return 1;
}

void QelcuRequestTableTerm() {
  TableLock lock(gTableMutex);
  if (!gQelcuRequestTable) return;
  freeTable(gQelcuRequestTable);
  gQelcuRequestTable = nullptr;
  repointCallback();
}

QelcuRequestTable* QelcuRequestTableGet() {
  TableLock lock(gTableMutex);
  return gQelcuRequestTable;
}

int QelcuRequestTableGetSize() {
  TableLock lock(gTableMutex);
  return gQelcuRequestTable ? gQelcuRequestTable->count : 0;
}

QelcRequest* QelcuRequestTableGetRequestPtr(int i, int j) {
  QEL_REFUSE_IF(i < 0 || j < 0, QelcGetDefaultRequestPtr(), "The request ids (%d, %d) are negative.\n", i, j);
  TableLock lock(gTableMutex);
  return lookup(gQelcuRequestTable, i, j);
}

void QelcuRequestTableSetRequest(int i, int j, const QelcRequest* request) {
  QEL_REFUSE_NULL(request, , "Request");
  TableLock lock(gTableMutex);  // the size and the write under one hold
  const int n = QelcuRequestTableGetSize();
  QEL_REFUSE_IF(i < 0 || j < 0 || i >= n || j >= n, , "The request ids (%d, %d) are outside [0, %d).\n", i, j, n);
  *lookup(gQelcuRequestTable, i, j) = *request;
}

void QelcuRequestTableGetRequest(const QelcModelPair* pair, QelcRequest* out) {
  QEL_REFUSE_NULL(pair, , "Pair");
  QEL_REFUSE_NULL(out, , "Output");
  QEL_REFUSE_IF(!pair->modelA || !pair->modelB, , "Model is null.\n");
  TableLock lock(gTableMutex);  // the copy does not race a concurrent QelcuRequestTableSetRequest
  *out = *QelcuRequestTableGetRequestPtr(pair->modelA->requestID, pair->modelB->requestID);
}

void QelcuHelloRequestTableCB(QelcModelPair* pair, void* /*table*/, void** /*dataAddress*/) {
  QEL_REFUSE_NULL(pair, , "Pair");
  QEL_REFUSE_IF(!pair->modelA || !pair->modelB, , "Model is null.\n");
  const int i = pair->modelA->requestID, j = pair->modelB->requestID;
  QEL_REFUSE_IF(i < 0 || j < 0, , "The request ids (%d, %d) are negative.\n", i, j);
  // The data named the global table when hello read it, but a table replaced since is freed:
  // the live one serves, looked up under the lock.
  TableLock lock(gTableMutex);
  pair->request = lookup(gQelcuRequestTable, i, j);
}

// Under the table's lock, so that the data installed is the live table.
void QelcuRequestTableEnable() {
  TableLock lock(gTableMutex);
  QelcSetHelloCallback(&QelcuHelloRequestTableCB, gQelcuRequestTable);
}

void QelcuRequestTableDisable() {
  TableLock lock(gTableMutex);
  QelcSetHelloCallback(nullptr, nullptr);
}
