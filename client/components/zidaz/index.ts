export { SendGiftDialog } from './send-gift-dialog';
