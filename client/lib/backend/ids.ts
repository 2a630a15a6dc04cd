// Branded ids: the same strings, typed so an organisation id is never passed as a user id.
declare const brand: unique symbol;
type Brand<T, B extends string> = T & { readonly [brand]: B };

export type OrgId = Brand<string, 'OrgId'>;
export type UserId = Brand<string, 'UserId'>;
export type GiftId = Brand<string, 'GiftId'>;

export const asOrgId = (id: string): OrgId => id as OrgId;
export const asUserId = (id: string): UserId => id as UserId;
export const asGiftId = (id: string): GiftId => id as GiftId;
