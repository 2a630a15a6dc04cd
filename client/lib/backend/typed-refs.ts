// References into the shared database handle, typed by the caller.
import {
  collection,
  doc,
  type CollectionReference,
  type Database,
  type DocumentReference,
} from './db';

export function makeTypedRefs(db: Database) {
  return {
    typedDoc<T>(collectionPath: string, id: string): DocumentReference<T> {
      return doc<T>(collection<T>(db, collectionPath), id);
    },
    typedCollection<T>(collectionPath: string): CollectionReference<T> {
      return collection<T>(db, collectionPath);
    },
  };
}
