#pragma once
// A request per unordered pair of model request ids, for a hello callback that gives each new
// pair the request of its two models' ids. The pair (i, j), i <= j, of a table of N ids has the
// packed index N·i + j − i(i + 1)/2, so N = 3 holds 6 requests: (0,0) 0, (0,1) 1, (0,2) 2,
// (1,1) 3, (1,2) 4, (2,2) 5.
//
// The records never move: pairs keep pointers to them, so growing the table makes room for the
// new pairs beside the old records and only rebuilds the index. Ids at or beyond N read the
// default request. One process-wide table: its changes and lookups hold one lock, so it may be
// changed on one thread while other threads greet pairs from it. A record's contents are not
// locked for a pair reading its own request: set records before stepping.
#include "QelcRequest.h"

struct QelcModelPair;
struct QelcuRequestBlock;

struct QelcuRequestTable {
  int flags;                  // 0
  int count;                  // N, the number of request ids
  QelcRequest** requests;     // N(N + 1)/2 records by packed index
  QelcuRequestBlock* blocks;  // the records' storage, newest first, with those of replaced tables
};

// The table, or null. Changed under the table's lock: read it through QelcuRequestTableGet.
extern QelcuRequestTable* gQelcuRequestTable;

// A table of N ids, each pair a copy of the template, which becomes the global one. An earlier
// table is replaced: its index and record are freed, its records are kept with the new table's
// (pairs greeted from it still point at them) until QelcuRequestTableTerm. Null (logged) when an
// allocation fails; an earlier table stays.
QelcuRequestTable* QelcuRequestTableInit(int N, const QelcRequest* requestTemplate);
// Grows the table to N ids: existing pairs keep their records (same addresses), new pairs get a
// copy of the template. 1 on success, also when the table already holds N ids or more; 0 when
// there is no table or an allocation fails, the table staying as it was.
int QelcuRequestTableResize(int N, const QelcRequest* requestTemplate);
// Frees the records, those of replaced tables included, and the table; the global becomes null.
void QelcuRequestTableTerm();
QelcuRequestTable* QelcuRequestTableGet();
// N; 0 without a table.
int QelcuRequestTableGetSize();
// The record of the unordered pair (i, j); the default request when an id is N or more (or
// there is no table).
QelcRequest* QelcuRequestTableGetRequestPtr(int i, int j);
// Copies request into the pair's record; ids must be below N.
void QelcuRequestTableSetRequest(int i, int j, const QelcRequest* request);
// Copies the record of the request ids of the pair's two models into out.
void QelcuRequestTableGetRequest(const QelcModelPair* pair, QelcRequest* out);
// Hello callback: points the pair's request at the record of its models' request ids in the
// global table. table is the callback's data (the global table when enabled); it is not read,
// since a table replaced after hello read the data is already freed.
void QelcuHelloRequestTableCB(QelcModelPair* pair, void* table, void** dataAddress);
// Installs QelcuHelloRequestTableCB with the global table as the hello callback.
void QelcuRequestTableEnable();
// Removes the hello callback; pairs keep the requests they have.
void QelcuRequestTableDisable();
