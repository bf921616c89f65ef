#!/usr/bin/env bash
# Writes the seed inputs of backup_file_fuzz into the folder given (default
# fuzz/corpus/backup_file): an empty SQLite database, one with a foreign
# table, one with the program's tables, and the last one cut in half (the
# target itself writes a database of the program beside them).
set -euo pipefail
out=${1:-"$(dirname "$0")/corpus/backup_file"}
mkdir -p "$out"
rm -f "$out"/empty.back "$out"/foreign.back "$out"/tables.back "$out"/cut.back
sqlite3 "$out/empty.back" "PRAGMA user_version=1;"
sqlite3 "$out/foreign.back" "CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1);"
sqlite3 "$out/tables.back" "CREATE TABLE data (ID TEXT); CREATE TABLE image1 (PROTOKOL TEXT);
  CREATE TABLE system (skin TEXT); CREATE TABLE username (user TEXT); CREATE TABLE other (name TEXT);
  CREATE TABLE modGroup (a TEXT); CREATE TABLE MOD (a TEXT); CREATE TABLE Pic (a INTEGER);
  CREATE TABLE MSysDatabasePassword (salt BLOB, digest BLOB);"
size=$(stat -c %s "$out/tables.back")
head -c $((size / 2)) "$out/tables.back" > "$out/cut.back"
