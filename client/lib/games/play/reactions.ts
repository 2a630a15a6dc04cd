// Emoji reactions of the lobby: each emoji sends a phrase of its register, rotating so
// that a player clicking away does not repeat themselves, and every reaction received
// rises on screen for a few seconds.
import { useCallback, useEffect, useRef, useState } from 'react';

import { useRequiredAuth } from '@/lib/auth/auth-provider';
import { toDateOrNull } from '@/lib/time-values';

import type { BlindTestReaction } from '../blindtest';
import {
  type ReactionInput,
  sendBlindTestReaction,
  subscribeToGameReactions,
} from '../blindtest-service';

export interface ReactionPhrases {
  emoji: string;
  register: string;
  phrases: readonly string[];
}

/** The reaction bar, in its order. */
export const LOBBY_REACTION_PHRASES: readonly ReactionPhrases[] = [
  {
    emoji: '❤️',
    register: 'fair-play',
    phrases: [
      'Bon jeu à tous',
      'Que le fun gagne',
      'Positive vibes only',
      'Que le meilleur gagne',
      'Amusez-vous bien surtout',
      'Respect à tous les joueurs',
      'On joue dans la bonne humeur',
      'Bonne chance à chacun',
      'Le plaisir avant le score',
      "Belle partie à toute l'équipe",
      'Gagner ou perdre, on rigole',
      "Merci d'être là",
      "La bonne ambiance d'abord",
      'Pas de rancune à la fin',
      "Ensemble, c'est mieux",
      'Je vous souhaite le meilleur',
      'Force à tout le monde',
      'Soyons beaux joueurs',
      'Un moment de partage avant tout',
      'Bienveillance au programme',
    ],
  },
  {
    emoji: '😂',
    register: 'humour',
    phrases: [
      "J'ai rien révisé du tout",
      'Spoiler : je vais perdre',
      "J'ai oublié les règles",
      "Je réponds au hasard, comme d'habitude",
      'Mon seul talent : cliquer vite',
      'Je suis là pour le buffet',
      'Ma stratégie ? Aucune',
      'Je compte sur la chance du débutant',
      "Quelqu'un a les réponses ?",
      "J'ai mis mes lunettes à l'envers",
      'Mon cerveau est encore en pause café',
      'Je vise fièrement la dernière place',
      'Je joue avec un seul neurone',
      'Qui a mis ce bouton rouge ?',
      'Mon chat joue mieux que moi',
      "Je croyais que c'était la réunion budget",
      'Je suis venu pour les emojis',
      "Mes réponses sont de l'art abstrait",
      'Ne me regardez pas jouer',
      'Je révise pendant la partie',
    ],
  },
  {
    emoji: '🔥',
    register: 'motivation',
    phrases: [
      'On y va à fond',
      "On lâche rien aujourd'hui",
      'Plein gaz maintenant',
      'Objectif podium',
      'Je suis chaud comme jamais',
      'Allez, on se donne à fond',
      "Aujourd'hui c'est notre jour",
      'Concentration maximale',
      "Rien ne m'arrête",
      "Cent pour cent d'énergie",
      'Prêt à tout donner',
      'Mode compétition enclenché',
      'Le feu sacré est là',
      'On vise le sans-faute',
      'Chaque point compte',
      "Allez l'équipe, on y croit",
      'En route vers la victoire',
      'Pas de pause, que du rythme',
      'On monte en puissance',
      'Motivé du début à la fin',
    ],
  },
  {
    emoji: '👏',
    register: 'chambrage-ironique',
    phrases: [
      "Bravo d'oser venir",
      'Ovation pour la deuxième place',
      'Chapeau bas, vraiment',
      "Quel courage de s'inscrire",
      "Applaudissements pour l'effort",
      'Belle tentative, sincèrement',
      'Impressionnant… ou presque',
      "Un tonnerre d'applaudissements, ou pas",
      'Bravo pour la participation',
      'Magnifique, on y a presque cru',
      'Merci pour les points faciles',
      'Quelle audace de jouer contre moi',
      "Respect pour l'optimisme",
      'Superbe effort de figuration',
      "Félicitations d'avance au dernier",
      'On salue la persévérance',
      'Trop fort… pour un échauffement',
      'Admirable sang-froid face à la défaite',
      "Standing ovation pour l'inscription",
      'Joli, la médaille du courage',
    ],
  },
  {
    emoji: '🎉',
    register: 'intro',
    phrases: [
      'Attention, ça commence',
      'Tout le monde est prêt ?',
      'Top chrono maintenant',
      'Que la fête commence',
      "Bienvenue dans l'arène",
      'Installez-vous, ça démarre',
      'Lumières, caméra, action',
      'Le grand moment arrive',
      "C'est parti pour le show",
      'Place au jeu',
      'Les hostilités vont commencer',
      'Rideau, le spectacle commence',
      'Prêts pour le grand frisson ?',
      'Trois, deux, un…',
      'On entre dans le vif du sujet',
      'Ouverture officielle de la partie',
      'Préparez vos doigts',
      'Que la partie commence',
      'Le compte à rebours est lancé',
      'Bienvenue à tous les joueurs',
    ],
  },
  {
    emoji: '😮',
    register: 'surprise',
    phrases: [
      'Attends quoi ?!',
      "J'y crois pas",
      'Je suis sous le choc',
      'Sérieusement ?',
      "Personne ne l'avait vu venir",
      'Incroyable mais vrai',
      "Je n'en reviens pas",
      "Mais c'est qui tout ce monde ?",
      'Oh là là !',
      'Quelle surprise !',
      'Je reste sans voix',
      'Ça alors !',
      'Impossible !',
      "Je ne m'attendais pas à ça",
      'Mes yeux me trahissent ?',
      'Retournement de situation',
      "Mais d'où ça sort ?",
      'Je dois relire ça',
      'Pincez-moi, je rêve',
      'Quel rebondissement',
    ],
  },
  {
    emoji: '💪',
    register: 'confiance',
    phrases: [
      'Confiance maximale activée',
      'Tranquille, je gère',
      'Je joue détendu',
      'Je connais toutes les réponses',
      'Aucun stress de mon côté',
      'Facile, celle-là',
      'Je suis dans ma zone',
      'Sûr de moi, comme toujours',
      "Rien ne peut m'ébranler",
      "J'ai préparé ce moment",
      "Je sens que c'est mon jour",
      'Calme et serein',
      "Le podium m'attend",
      'Je suis né pour ce jeu',
      'Zéro doute',
      'Je garde la tête froide',
      'Je maîtrise le sujet',
      'Sérénité totale',
      'Pas besoin de chance',
      "J'assure, comme d'habitude",
    ],
  },
  {
    emoji: '🤘',
    register: 'chambrage-rock',
    phrases: [
      'Préparez vos excuses',
      'Envoyez, je réponds',
      "J'annonce une victoire propre",
      'Vous allez prendre cher',
      'Montez le son, je débarque',
      'Place au patron',
      'Je vais tout casser',
      'Vous jouez pour la deuxième place',
      'Préparez les mouchoirs',
      'Le trône est à moi',
      'Je fais le show, vous regardez',
      'Accrochez-vous, ça va secouer',
      'Personne ne me résiste',
      'Je suis votre pire cauchemar',
      'Rendez-vous sur le podium, moi devant',
      "Faites de la place, j'arrive",
      "Ce soir, c'est moi la star",
      "Vous n'êtes pas prêts",
      'Je joue fort et je gagne',
      'Laissez passer la légende',
    ],
  },
];

export const LOBBY_REACTION_EMOJIS: readonly string[] = LOBBY_REACTION_PHRASES.map((r) => r.emoji);

export const REACTION_THROTTLE_MS = 400;
export const REACTION_BURST_MS = 5000;
export const RECENT_PHRASES_KEPT = 8;
export const MAX_BURSTS = 41;

/**
 * A phrase for the emoji that is not among the phrases sent recently (`recent`, oldest
 * first), else not the very last one, else any; null for an emoji without phrases.
 */
export function pickReactionPhrase(
  emoji: string,
  recent: readonly string[],
  random: () => number = Math.random,
): string | null {
  const phrases = LOBBY_REACTION_PHRASES.find((r) => r.emoji === emoji)?.phrases ?? [];
  if (phrases.length <= 1) return phrases[0] ?? null;
  const window = new Set(recent.slice(-RECENT_PHRASES_KEPT));
  const last = recent[recent.length - 1];
  let pool = phrases.filter((p) => !window.has(p));
  if (pool.length === 0) pool = phrases.filter((p) => p !== last);
  if (pool.length === 0) pool = [...phrases];
  return pool[Math.min(pool.length - 1, Math.floor(random() * pool.length))];
}

/**
 * The sending side of a lobby screen: one reaction every 400 ms at most (faster clicks
 * are dropped) and the phrase rotation. Returns whether the reaction was sent.
 */
export function createReactionSender({
  write,
  now = Date.now,
  random = Math.random,
}: {
  write: (reaction: ReactionInput) => Promise<unknown>;
  now?: () => number;
  random?: () => number;
}): (emoji: string, displayName?: string | null) => boolean {
  let lastSent = -Infinity;
  const recent: string[] = [];
  return (emoji, displayName) => {
    const at = now();
    if (at - lastSent < REACTION_THROTTLE_MS) return false;
    lastSent = at;
    const text = pickReactionPhrase(emoji, recent, random);
    if (text !== null) {
      recent.push(text);
      if (recent.length > RECENT_PHRASES_KEPT) recent.shift();
    }
    write({ emoji, displayName, text }).catch((error: unknown) =>
      console.error('[BlindTest] Reaction failed:', error),
    );
    return true;
  };
}

export interface ReactionBurst {
  key: string;
  emoji: string;
  text: string | null;
  displayName: string;
  /** 0 to 1: how far sideways the burst rises. */
  lane: number;
}

/**
 * Reactions to show: those sent after `since` (a reaction not yet timed is new), with an
 * emoji and a sender.
 */
export function freshReactions(
  reactions: readonly BlindTestReaction[],
  since: number,
): BlindTestReaction[] {
  return reactions.filter((r) => {
    if (!r.emoji || !r.uid) return false;
    const at = toDateOrNull(r.createdAt)?.getTime();
    return at === undefined || at >= since;
  });
}

export function useGameReactions({
  gameId,
  enabled,
  displayName,
}: {
  gameId: string | null | undefined;
  enabled: boolean;
  displayName?: string | null;
}): { bursts: ReactionBurst[]; send: (emoji: string) => void } {
  const { orgId, uid } = useRequiredAuth();
  const [bursts, setBursts] = useState<ReactionBurst[]>([]);
  const target = useRef({ orgId, uid, gameId, displayName });
  useEffect(() => {
    target.current = { orgId, uid, gameId, displayName };
  });
  const sender = useRef<ReturnType<typeof createReactionSender> | null>(null);
  const send = useCallback(
    (emoji: string) => {
      if (!enabled || !target.current.gameId) return;
      sender.current ??= createReactionSender({
        write: (reaction) => {
          const t = target.current;
          if (!t.gameId) return Promise.resolve();
          return sendBlindTestReaction(t.orgId, t.gameId, t.uid, reaction);
        },
      });
      sender.current(emoji, target.current.displayName);
    },
    [enabled],
  );

  useEffect(() => {
    if (!enabled || !gameId) return;
    const since = Date.now();
    const timers = new Set<ReturnType<typeof setTimeout>>();
    let counter = 0;
    const stop = subscribeToGameReactions(
      orgId,
      gameId,
      (added) => {
        const fresh = freshReactions(added, since).map<ReactionBurst>((r) => ({
          key: `${r.id}-${(counter += 1)}`,
          emoji: r.emoji,
          text: r.text ?? null,
          displayName: r.displayName || 'Anonyme',
          lane: Math.random(),
        }));
        if (fresh.length === 0) return;
        setBursts((prev) => [...prev, ...fresh].slice(-MAX_BURSTS));
        for (const burst of fresh) {
          const timer = setTimeout(() => {
            timers.delete(timer);
            setBursts((prev) => prev.filter((b) => b.key !== burst.key));
          }, REACTION_BURST_MS);
          timers.add(timer);
        }
      },
      (error) => console.error('[BlindTest] Reactions subscription error:', error),
    );
    return () => {
      stop();
      timers.forEach(clearTimeout);
      setBursts([]);
    };
  }, [orgId, gameId, enabled]);

  return { bursts, send };
}
